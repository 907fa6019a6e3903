#pragma once
// A plain reference of the marker-delimited extraction and of the text search it uses, written straight
// from their rules, to hold the fast forms against.
#include <string>
#include <string_view>

#include "support/text.h"

namespace zv::fuzz {

// 1-based position of the first match at or after `start` (below 1 counts as 1), candidates stepping by
// whole characters (a byte of 0x80 or more takes the next byte with it); -1 when there is none. An
// empty `sought` is found at 1 when the searched range is not empty.
int referenceFind(std::string_view text, std::string_view sought, int start, bool caseSensitive);
// True when the 0-based byte `at` starts a character, counting from the text's start.
bool startsCharacter(std::string_view text, std::size_t at);
// Removes spaces and full-width spaces (A1 A1) at both ends. At the end a space always goes (it never
// counts as the second byte of a pair), a full-width space only when it starts a character.
std::string referenceTrim(std::string_view text);

struct ExtractOptions {
  bool caseSensitive = false;
  int maxLength = 0;
  std::string prefix, suffix;
  bool keepStartMarker = false, keepEndMarker = false;
  int startPosition = 0;
};
// The pieces between `startMarker` and the next `endMarker`; none when a marker is empty.
zv::TextList referenceExtract(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                              const ExtractOptions& options);

}  // namespace zv::fuzz
