/*
 * Searches and cuts marker-delimited text by walking bytes, where a byte of 0x80 or more takes its
 * follower along. referenceExtract drives the rest: it finds both markers with referenceFind,
 * hands what lies between to referenceTrim and moves its position on. Positions are 1-based with
 * -1 for no match, while string offsets are 0-based.
 */
#include "support/reference_extract.h"

namespace zv::fuzz {

namespace {

bool sameByte(unsigned char a, unsigned char b, bool caseSensitive) {
  const auto fold = [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
  };
  return caseSensitive ? a == b : fold(a) == fold(b);
}

}  // namespace

bool startsCharacter(std::string_view text, std::size_t at) {
  std::size_t i = 0;
  while (i < at) i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
  return i == at;
}

// 1-based position of the first match at or after `start`, candidates stepping by whole characters.
int referenceFind(std::string_view text, std::string_view sought, int start, bool caseSensitive) {
  std::size_t at = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (at >= text.size()) return -1;
  if (sought.empty()) return 1;
  while (at < text.size()) {
    if (text.size() - at >= sought.size()) {
      bool equal = true;
      for (std::size_t k = 0; k < sought.size() && equal; ++k) {
        equal = sameByte(static_cast<unsigned char>(text[at + k]), static_cast<unsigned char>(sought[k]),
                         caseSensitive);
      }
      if (equal) return static_cast<int>(at + 1);
    }
    // A lone high byte at the end moves `at` one past the size, hence the `<` test in the loop.
    at += static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1;
  }
  return -1;
}

std::string referenceTrim(std::string_view text) {
  for (;;) {
    if (text.starts_with(' ')) {
      text.remove_prefix(1);
    } else if (text.starts_with("\xA1\xA1")) {
      text.remove_prefix(2);
    } else {
      break;
    }
  }
  for (;;) {
    // In 81 A1 A1 the last two bytes look like a full-width space, but the character walk goes
    // from 0 to 2 and misses offset 1, so they stay.
    if (text.ends_with(' ')) {
      text.remove_suffix(1);
    } else if (text.ends_with("\xA1\xA1") && startsCharacter(text, text.size() - 2)) {
      text.remove_suffix(2);
    } else {
      break;
    }
  }
  return std::string(text);
}

zv::TextList referenceExtract(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                              const ExtractOptions& options) {
  zv::TextList results;
  if (startMarker.empty() || endMarker.empty()) return results;
  int pos = options.startPosition;
  for (;;) {
    const int s = referenceFind(text, startMarker, pos, options.caseSensitive);
    if (s == -1) break;
    const int e =
        referenceFind(text, endMarker, s + static_cast<int>(startMarker.size()), options.caseSensitive);
    if (e == -1) break;
    pos = s + static_cast<int>(startMarker.size());
    std::string piece =
        options.prefix +
        referenceTrim(text.substr(static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(e - pos))) +
        options.suffix;
    // `pos` already stands behind the start marker, so retrying from there still advances. Markers
    // are added later and cannot rescue an empty piece.
    if (piece.empty()) continue;
    if (options.keepStartMarker) piece = std::string(startMarker) + piece;
    if (options.keepEndMarker) piece += endMarker;
    // The limit is exclusive and counts prefix, suffix and kept markers: 5 lets 4 bytes through.
    if (options.maxLength == 0 || static_cast<int>(piece.size()) < options.maxLength)
      results.push_back(piece);
    // The end marker stays in range and may open the next piece: with "|" for both, "|a|b|" gives
    // "a", then, searching from 3, "b".
    pos = e;
  }
  return results;
}

}  // namespace zv::fuzz
