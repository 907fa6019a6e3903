#pragma once
// Plain reference forms of the code page 936 conversions, written straight from their rules on top of
// iconv, one character at a time: slow and simple, so the fast conversions can be held against them.
#include <optional>
#include <string>
#include <string_view>

namespace zv::fuzz {

// The page as iconv sees it, read once: which byte sequences are characters, and how each code point is
// written. A lead byte is one that begins some mapped pair; a trail byte one that ends some mapped pair.
class ReferenceGbk {
 public:
  static const ReferenceGbk& get();
  std::optional<char32_t> single(unsigned char byte) const;
  std::optional<char32_t> pair(unsigned char lead, unsigned char trail) const;
  bool isLead(unsigned char byte) const { return lead_[byte]; }
  bool isTrail(unsigned char byte) const { return trail_[byte]; }
  // The page's bytes for a code point; empty when the page lacks it.
  std::string encode(char32_t codePoint) const;

 private:
  ReferenceGbk();
  char32_t singles_[256];
  char32_t pairs_[256 * 256];
  bool lead_[256] = {};
  bool trail_[256] = {};
  std::u32string encodedBmp_;  // per BMP code point: 0 none, below 0x100 one byte, else lead * 256 + trail
};

inline constexpr char32_t kNotACharacter = 0xFFFFFFFF;

std::string utf8Of(char32_t codePoint);

// Code page 936 to UTF-8 by the rules: a mapped single byte or pair is its character; a lead byte with a
// trail byte is one "?" when unmapped; any other byte one "?". Reads up to the first zero byte.
std::string referenceGbkToUtf8(std::string_view text);

// The code points of UTF-8 bytes, each maximal ill-formed subpart (Unicode's definition) as one
// kNotACharacter.
std::u32string referenceUtf8Decode(std::string_view bytes);

// UTF-8 to code page 936 by the rules: ill-formed subparts and characters the page lacks as "?".
// Reads up to the first zero byte.
std::string referenceUtf8ToGbk(std::string_view text);

// True when `utf8` is what `gbkText` reads as with each invalid byte sequence replaced by one "?" or one
// U+FFFD. An unmapped lead/trail pair may be taken either as one invalid unit or as a lone lead byte
// followed by its second byte read on its own.
bool readsAsGbkWithReplacements(std::string_view gbkText, std::string_view utf8);

}  // namespace zv::fuzz
