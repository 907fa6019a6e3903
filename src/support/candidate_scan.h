#pragma once
// Where a sought byte string may start in a text: only its first and its last byte are compared, 32
// positions at a time on processors with AVX2, else 16 with SSE2, else one by one, so most of a page is
// passed over without a loop per byte. Each candidate goes to the caller, who checks the bytes between
// and whatever else makes a match; the scan goes on while the caller says no.
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZV_CANDIDATE_SCAN_SSE2 1
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZV_CANDIDATE_SCAN_AVX2 1
#endif

namespace zv {

inline constexpr std::size_t kNoCandidate = static_cast<std::size_t>(-1);

// The first and last sought byte as the scan compares them: a letter, when case is ignored, with bit 0x20
// set on both sides.
struct CandidateBytes {
  unsigned char firstMask, firstWanted, lastMask, lastWanted;

  static CandidateBytes of(unsigned char first, unsigned char last, bool ignoreCase) {
    const auto mask = [ignoreCase](unsigned char b) -> unsigned char {
      return ignoreCase && (b | 0x20) >= 'a' && (b | 0x20) <= 'z' ? 0x20 : 0;
    };
    return {mask(first), static_cast<unsigned char>(first | mask(first)), mask(last),
            static_cast<unsigned char>(last | mask(last))};
  }
};

namespace candidate_scan_detail {

#ifdef ZV_CANDIDATE_SCAN_AVX2
// Read once, before any scan: whether this processor has AVX2.
inline const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// 32 candidates at a time; moves `q` past what it has scanned.
template <typename Accept>
__attribute__((target("avx2"))) std::size_t scanAvx2(const unsigned char* text, std::size_t& q,
                                                     std::size_t lastCandidate, std::size_t length,
                                                     const CandidateBytes& bytes, Accept& accept) {
  const __m256i firstMask = _mm256_set1_epi8(static_cast<char>(bytes.firstMask));
  const __m256i lastMask = _mm256_set1_epi8(static_cast<char>(bytes.lastMask));
  const __m256i firstWanted = _mm256_set1_epi8(static_cast<char>(bytes.firstWanted));
  const __m256i lastWanted = _mm256_set1_epi8(static_cast<char>(bytes.lastWanted));
  // Candidates q..q+31: their first bytes and their last bytes lie inside the text.
  while (q <= lastCandidate && lastCandidate - q >= 31) {
    const __m256i firsts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q));
    const __m256i lasts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + q + length - 1));
    const __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(firsts, firstMask), firstWanted),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(lasts, lastMask), lastWanted));
    auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
    while (bits != 0) {
      const std::size_t candidate = q + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      if (accept(candidate)) return candidate;
    }
    q += 32;
  }
  return kNoCandidate;
}
#endif

}  // namespace candidate_scan_detail

// The first candidate from `from` to `lastCandidate` (0-based, the last position where `length` bytes still
// fit) that `accept` takes, in order; kNoCandidate when it takes none. `accept(position)` returns bool.
template <typename Accept>
std::size_t scanCandidates(const unsigned char* text, std::size_t from, std::size_t lastCandidate,
                           std::size_t length, const CandidateBytes& bytes, Accept&& accept) {
  std::size_t q = from;
#ifdef ZV_CANDIDATE_SCAN_AVX2
  if (candidate_scan_detail::kHasAvx2) {
    const std::size_t found = candidate_scan_detail::scanAvx2(text, q, lastCandidate, length, bytes, accept);
    if (found != kNoCandidate) return found;
  }
#endif
#ifdef ZV_CANDIDATE_SCAN_SSE2
  const __m128i firstMask = _mm_set1_epi8(static_cast<char>(bytes.firstMask));
  const __m128i lastMask = _mm_set1_epi8(static_cast<char>(bytes.lastMask));
  const __m128i firstWanted = _mm_set1_epi8(static_cast<char>(bytes.firstWanted));
  const __m128i lastWanted = _mm_set1_epi8(static_cast<char>(bytes.lastWanted));
  while (q <= lastCandidate && lastCandidate - q >= 15) {
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q));
    const __m128i lasts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + q + length - 1));
    const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(firsts, firstMask), firstWanted),
                                       _mm_cmpeq_epi8(_mm_or_si128(lasts, lastMask), lastWanted));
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
    if ((text[q] | bytes.firstMask) == bytes.firstWanted &&
        (text[q + length - 1] | bytes.lastMask) == bytes.lastWanted && accept(q))
      return q;
  }
  return kNoCandidate;
}

}  // namespace zv
