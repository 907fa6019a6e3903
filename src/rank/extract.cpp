#include "rank/extract.h"

#include "support/candidate_scan.h"
#include "support/text_codec.h"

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

namespace zv {
namespace {

using Byte = unsigned char;

inline Byte byteAt(std::string_view text, std::size_t i) {
  return static_cast<Byte>(text[i]);
}
inline Byte foldCase(Byte b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<Byte>(b + ('a' - 'A')) : b;
}

}  // namespace

Utf8PageBlocks::Utf8PageBlocks(std::string_view utf8Page, std::string_view startMarker,
                               std::string_view endMarker)
    : page_(textUpToZero(utf8Page)),
      startMarker_(startMarker),
      endMarker_(endMarker),
      done_(startMarker.empty() || endMarker.empty()) {}

bool Utf8PageBlocks::next(std::string& block) {
  while (!done_) {
    // A piece of blanks only is skipped, and with it the markup before it.
    const std::size_t searchedFrom = pos_;
    const std::size_t s = find(startMarker_, pos_);
    const std::size_t e = s == kNoCandidate ? kNoCandidate : find(endMarker_, s + startMarker_.size());
    if (e == kNoCandidate) break;
    pos_ = s + startMarker_.size();
    // The markers are ASCII, so the bytes between them convert to what the whole page's conversion holds
    // there: no UTF-8 sequence, whole or ill-formed, spans an ASCII byte.
    block = trimText(utf8ToGbk(page_.substr(pos_, e - pos_)));
    if (block.empty()) continue;  // the next start marker is sought from just behind this one
    pos_ = e;
    lastMarkup_ = page_.substr(searchedFrom, e + endMarker_.size() - searchedFrom);
    return true;
  }
  done_ = true;
  return false;
}

// The first match at or after `from` (0-based) that the search in the converted page would find.
std::size_t Utf8PageBlocks::find(std::string_view marker, std::size_t from) const {
  const std::size_t size = page_.size();
  const std::size_t length = marker.size();
  if (from >= size || size - from < length) return kNoCandidate;
  const std::size_t lastCandidate = size - length;
  const auto* text = reinterpret_cast<const Byte*>(page_.data());
  const auto accept = [&](std::size_t at) {
    for (std::size_t i = 1; i + 1 < length; ++i) {
      if (foldCase(text[at + i]) != foldCase(byteAt(marker, i))) return false;
    }
    return startsCharacterOfConvertedPage(at, from);
  };
  const CandidateBytes bytes =
      CandidateBytes::of(byteAt(marker, 0), byteAt(marker, length - 1), /*ignoreCase=*/true);
  return scanCandidates(text, from, lastCandidate, length, bytes, accept);
}

// The search in the converted page steps over two bytes after every byte of 0x80 or more, so an ASCII byte
// there starts a character exactly when the run of such bytes just before it is even. Two-byte characters
// keep every run even; only a character that converts to one such byte (the euro sign's 0x80) makes it odd.
// The run's UTF-8 bytes are bounded by ASCII bytes, so converting them alone gives its bytes in the page.
bool Utf8PageBlocks::startsCharacterOfConvertedPage(std::size_t at, std::size_t from) const {
  if (at == from || byteAt(page_, at - 1) < 0x80) return true;
  std::size_t runStart = at - 1;
  while (runStart > from && byteAt(page_, runStart - 1) >= 0x80) --runStart;
  const std::string converted = utf8ToGbk(page_.substr(runStart, at - runStart));
  std::size_t highBytes = 0;
  while (highBytes < converted.size() && byteAt(converted, converted.size() - 1 - highBytes) >= 0x80)
    ++highBytes;
  return highBytes % 2 == 0;
}

}  // namespace zv
