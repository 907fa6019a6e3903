#pragma once
// Cuts a text into the pieces that stand between a start marker and the next end marker after it.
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

}  // namespace zv
