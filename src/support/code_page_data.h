#pragma once
// The code pages as the system converts them, written out by the build (make_code_page_data, which asks
// iconv and ICU one character at a time) into code_page_data.cpp. Tables are per byte, per lead/trail
// pair (CodePageTable::pairIndex) or per BMP code point.
#include <cstdint>

namespace zv::code_page_data {

// A character that the page does not have.
inline constexpr std::uint16_t kNone = 0xFFFF;

struct Page {
  const std::uint16_t* singleBytes;  // 256: the code point of a one-byte character, or kNone
  const std::uint16_t* pairs;        // CodePageTable::kPairCount: the code point of a pair, or kNone
  const std::uint16_t* fromBmp;      // 0x10000: CodePageTable::encode of each BMP code point
};

extern const Page kGbk;
extern const Page kBig5;
// Per GBK pair: the GBK pair of the character in the other script, 0 for none.
extern const std::uint16_t kGbkToTraditional[];
extern const std::uint16_t kGbkToSimplified[];

}  // namespace zv::code_page_data
