#pragma once
// A code page's characters as lookup tables. They are derived from the system's conversions when the
// program is built (see code_page_data.h), so the hot conversions need no call into the system.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zv {

enum class CodePage {
  Gbk,   // code page 936
  Big5,  // code page 950
};

enum class ChineseScript { Traditional, Simplified };

// Stands for "not a character" where a code point is expected.
inline constexpr char32_t kNoCharacter = 0xFFFFFFFF;

class CodePageTable {
 public:
  // The tables of a page, built on first use; safe on any number of threads.
  static const CodePageTable& of(CodePage page);

  struct Character {
    char32_t codePoint;  // kNoCharacter when the bytes are not a character of the page
    std::size_t length;  // bytes taken
  };
  // The character at the front of [begin, end), which is not empty. A lead byte followed by a trail byte
  // is taken as a pair even when the page leaves the pair unmapped; any other byte that is not a
  // character is taken alone.
  Character decodeFront(const unsigned char* begin, const unsigned char* end) const {
    const unsigned char first = *begin;
    if (singleBytes_[first] != kNoCharacter) return {singleBytes_[first], 1};
    if (leadBytes_[first] && end - begin >= 2 && trailBytes_[begin[1]]) {
      return {pairs_[pairIndex(first, begin[1])], 2};
    }
    return {kNoCharacter, 1};
  }

  // The page's form of a code point: 0 when the page lacks it (U+0000 included), below 0x100 a single
  // byte, otherwise lead byte * 256 + trail byte.
  std::uint16_t encode(char32_t codePoint) const {
    return codePoint < fromBmp_.size() ? fromBmp_[codePoint] : 0;
  }

  // encode() as a table of all 0x10000 BMP code points, for loops that look up many characters.
  const std::uint16_t* bmpForms() const { return fromBmp_.data(); }

  static constexpr std::size_t kPairCount = 128 * 256;
  // Index of a lead/trail pair in tables kept per pair (lead bytes are 0x80 and above).
  static constexpr std::size_t pairIndex(unsigned char lead, unsigned char trail) {
    return (static_cast<std::size_t>(lead - 0x80) << 8) | trail;
  }
  char32_t pairCodePoint(std::size_t index) const { return pairs_[index]; }

  // Per pair index of a two-byte character: the pair of the character in the other script, 0 for none.
  // Only characters whose counterpart also takes two bytes are mapped, so the byte length never changes.
  static const std::uint16_t* scriptPairs(ChineseScript target);

 private:
  explicit CodePageTable(CodePage page);

  std::array<char32_t, 256> singleBytes_{};
  std::array<bool, 256> leadBytes_{};
  std::array<bool, 256> trailBytes_{};
  std::vector<char32_t> pairs_;
  std::vector<std::uint16_t> fromBmp_;
};

}  // namespace zv
