#include "rank/extract.h"

#include <bit>
#include <cstdint>

#include "support/text_codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZV_EXTRACT_AVX2 1
#endif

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
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

inline Byte byteAt(std::string_view text, std::size_t i) {
  return static_cast<Byte>(text[i]);
}
inline Byte foldCase(Byte b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<Byte>(b + ('a' - 'A')) : b;
}
inline Byte caseMask(Byte b) {
  return ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') ? 0x20 : 0;
}

#ifdef ZV_EXTRACT_AVX2
// The candidate scan of Utf8PageBlocks::find 32 positions at a time, on processors that have AVX2. Moves `q`
// past what it has scanned; kNone when no candidate there was accepted.
template <typename Accept>
__attribute__((target("avx2"))) std::size_t scanWithAvx2(const Byte* text, std::size_t& q,
                                                         std::size_t lastCandidate, std::size_t length,
                                                         Byte firstMask, Byte firstWanted, Byte lastMask,
                                                         Byte lastWanted, const Accept& accept) {
  const __m256i firstMaskV = _mm256_set1_epi8(static_cast<char>(firstMask));
  const __m256i lastMaskV = _mm256_set1_epi8(static_cast<char>(lastMask));
  const __m256i firstV = _mm256_set1_epi8(static_cast<char>(firstWanted));
  const __m256i lastV = _mm256_set1_epi8(static_cast<char>(lastWanted));
  while (q <= lastCandidate && lastCandidate - q >= 31) {
    const __m256i firsts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q));
    const __m256i lasts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q + length - 1));
    const __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(firsts, firstMaskV), firstV),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(lasts, lastMaskV), lastV));
    auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
    while (bits != 0) {
      const std::size_t candidate = q + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      if (accept(candidate)) return candidate;
    }
    q += 32;
  }
  return kNone;
}

// Read at start-up, when the processor's features may not have been read yet for this library.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

Utf8PageBlocks::Utf8PageBlocks(std::string_view utf8Page, std::string_view startMarker,
                               std::string_view endMarker)
    : page_(textUpToZero(utf8Page)),
      startMarker_(startMarker),
      endMarker_(endMarker),
      done_(startMarker.empty() || endMarker.empty()) {}

bool Utf8PageBlocks::next(std::string& block) {
  while (!done_) {
    const std::size_t s = find(startMarker_, pos_);
    const std::size_t e = s == kNone ? kNone : find(endMarker_, s + startMarker_.size());
    if (e == kNone) break;
    pos_ = s + startMarker_.size();
    // The markers are ASCII, so the bytes between them convert to what the whole page's conversion holds
    // there: no UTF-8 sequence, whole or ill-formed, spans an ASCII byte.
    block = trimText(utf8ToGbk(page_.substr(pos_, e - pos_)));
    if (block.empty()) continue;  // the next start marker is sought from just behind this one
    pos_ = e;
    return true;
  }
  done_ = true;
  return false;
}

// The first match at or after `from` (0-based) that the search in the converted page would find. Candidates
// come from comparing the first and the last marker byte 16 positions at a time.
std::size_t Utf8PageBlocks::find(std::string_view marker, std::size_t from) const {
  const std::size_t size = page_.size();
  const std::size_t length = marker.size();
  if (from >= size || size - from < length) return kNone;
  const std::size_t lastCandidate = size - length;
  const Byte first = byteAt(marker, 0), last = byteAt(marker, length - 1);
  const Byte firstMask = caseMask(first), lastMask = caseMask(last);
  const Byte firstWanted = first | firstMask, lastWanted = last | lastMask;
  const auto* text = reinterpret_cast<const Byte*>(page_.data());
  const auto accept = [&](std::size_t at) {
    for (std::size_t i = 1; i + 1 < length; ++i) {
      if (foldCase(text[at + i]) != foldCase(byteAt(marker, i))) return false;
    }
    return startsCharacterOfConvertedPage(at, from);
  };
  std::size_t q = from;
#ifdef ZV_EXTRACT_AVX2
  if (kHasAvx2) {
    const std::size_t found =
        scanWithAvx2(text, q, lastCandidate, length, firstMask, firstWanted, lastMask, lastWanted, accept);
    if (found != kNone) return found;
  }
#endif
#if defined(__SSE2__)
  const __m128i firstMaskV = _mm_set1_epi8(static_cast<char>(firstMask));
  const __m128i lastMaskV = _mm_set1_epi8(static_cast<char>(lastMask));
  const __m128i firstV = _mm_set1_epi8(static_cast<char>(firstWanted));
  const __m128i lastV = _mm_set1_epi8(static_cast<char>(lastWanted));
  while (q <= lastCandidate && lastCandidate - q >= 15) {
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q));
    const __m128i lasts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q + length - 1));
    const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(firsts, firstMaskV), firstV),
                                       _mm_cmpeq_epi8(_mm_or_si128(lasts, lastMaskV), lastV));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
    while (bits != 0) {
      const std::size_t candidate = q + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      if (accept(candidate)) return candidate;
    }
    q += 16;
  }
#endif
  for (; q <= lastCandidate; ++q) {
    if ((text[q] | firstMask) == firstWanted && (text[q + length - 1] | lastMask) == lastWanted && accept(q))
      return q;
  }
  return kNone;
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
