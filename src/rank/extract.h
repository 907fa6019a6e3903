#pragma once
// Cuts a text into the pieces that stand between a start marker and the next end marker after it.
#include <cstddef>
#include <string>
#include <string_view>

#include "support/text.h"

namespace zv {

// Empties `results`, then stores, from left to right, every piece between `startMarker` and the next
// `endMarker`, trimmed, wrapped in `prefix` and `suffix`, and kept only when not empty (and, with a
// `maxLength` other than 0, shorter than it). `startPosition` is the 1-based byte position of the first
// search; values below 1 mean the beginning. An empty marker finds nothing. Returns the number of pieces.
int extractAllBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                      TextList& results, bool caseSensitive = false, int maxLength = 0,
                      std::string_view prefix = {}, std::string_view suffix = {},
                      bool keepStartMarker = false, bool keepEndMarker = false, int startPosition = 0);

// The pieces of a UTF-8 page, up to its first zero byte, exactly as extractAllBetween with its defaults
// (letter case ignored in the markers) cuts them from the whole page converted to code page 936, in code page
// 936. The markers are sought in the UTF-8 bytes, and only the pieces are converted. The markers must be
// ASCII (an empty one finds nothing).
class Utf8PageBlocks {
 public:
  Utf8PageBlocks(std::string_view utf8Page, std::string_view startMarker, std::string_view endMarker);
  // The next piece, trimmed and not empty; false after the last.
  bool next(std::string& block);
  // The UTF-8 markup around the piece `next` gave last: from where the search for it began (the end marker
  // of the piece before, or the page's start) to the end of its own end marker. Its result's attributes
  // and title are there.
  std::string_view lastMarkup() const { return lastMarkup_; }

 private:
  std::size_t find(std::string_view marker, std::size_t from) const;
  bool startsCharacterOfConvertedPage(std::size_t at, std::size_t from) const;

  std::string_view page_, startMarker_, endMarker_;
  std::size_t pos_ = 0;
  bool done_ = false;
  std::string_view lastMarkup_;
};

}  // namespace zv
