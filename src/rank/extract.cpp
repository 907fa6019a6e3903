#include "rank/extract.h"

namespace zv {

int extractAllBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                      TextList& results, bool caseSensitive, int maxLength, std::string_view prefix,
                      std::string_view suffix, bool keepStartMarker, bool keepEndMarker, int startPosition) {
  results.clear();
  // An empty marker would be found at position 1 on every pass and never let the search move on.
  if (startMarker.empty() || endMarker.empty()) return 0;
  const int startLength = static_cast<int>(startMarker.size());
  int pos = startPosition;
  for (;;) {
    const int s = findText(text, startMarker, pos, caseSensitive);
    if (s == -1) break;
    const int e = findText(text, endMarker, s + startLength, caseSensitive);
    if (e == -1) break;
    pos = s + startLength;
    // The bytes strictly between the two markers, as a view: the page is never copied.
    const std::string_view between =
        text.substr(static_cast<std::size_t>(pos) - 1, static_cast<std::size_t>(e - pos));
    std::string piece = trimText(between);
    if (!prefix.empty() || !suffix.empty()) piece = std::string(prefix) + piece + std::string(suffix);
    if (piece.empty()) continue;  // the next start marker is sought from just behind this one
    if (keepStartMarker) piece.insert(0, startMarker);
    if (keepEndMarker) piece.append(endMarker);
    if (maxLength == 0 || static_cast<long long>(piece.size()) < maxLength)
      results.push_back(std::move(piece));
    pos = e;
  }
  // Window events are never dispatched here: the checks run this on worker threads, which have no queue.
  return static_cast<int>(results.size());
}

}  // namespace zv
