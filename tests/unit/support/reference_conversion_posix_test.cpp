// The table-driven conversions against a plain conversion through iconv (code page 936) and ICU (UTF-8
// with one U+FFFD per maximal ill-formed subpart), on every character and on many generated inputs.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "support/text_codec.h"

namespace zv {
namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(descriptor_);
  }
  bool ok() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as it can; returns the iconv result and leaves the rest in `input`.
  std::size_t convert(const char*& input, std::size_t& inputLeft, std::string& out) {
    char buffer[4096];
    char* in = const_cast<char*>(input);
    char* outPointer = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(descriptor_, &in, &inputLeft, &outPointer, &outLeft);
    out.append(buffer, outPointer);
    input = in;
    return result;
  }

 private:
  iconv_t descriptor_;
};

std::string referenceGbkToUtf8(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  Iconv iconvGbk("UTF-8", "CP936");
  std::string out;
  const char* in = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    if (iconvGbk.convert(in, left, out) != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // Not a character: a lead byte with a trail byte goes as a pair, anything else alone.
    const auto lead = static_cast<unsigned char>(in[0]);
    const auto trail = left > 1 ? static_cast<unsigned char>(in[1]) : 0;
    const bool pair = lead >= 0x81 && lead <= 0xFE && left > 1 &&
                      ((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE));
    out += '?';
    in += pair ? 2 : 1;
    left -= pair ? 2 : 1;
  }
  return out;
}

std::string referenceUtf8ToGbk(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return {};
  std::vector<UChar> utf16(text.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);

  Iconv iconvGbk("CP936", "UTF-16LE");
  std::string out;
  const char* in = reinterpret_cast<const char*>(utf16.data());
  std::size_t left = static_cast<std::size_t>(length) * 2;
  while (left > 0) {
    if (iconvGbk.convert(in, left, out) != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    const auto unit =
        static_cast<UChar>(static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8));
    const std::size_t skip = U16_IS_LEAD(unit) && left >= 4 ? 4 : 2;
    out += '?';
    in += skip;
    left -= skip;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Equal strings, or the place where they part, so that a failure on a large input stays readable.
testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 8 ? 0 : at - 8;
  return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                     << "; differ at byte " << at << ": "
                                     << testing::PrintToString(actual.substr(from, 24)) << " vs "
                                     << testing::PrintToString(expected.substr(from, 24));
}

// Every character of the BMP, and a sample of those above it (iconv is slow on characters it cannot
// convert). The Unicode tag characters U+E0000..U+E007F are left out: iconv drops them silently, while
// the program writes "?" for them as for any other character code page 936 lacks.
TEST(ReferenceConversion, EveryCodePointMatches) {
  std::string all;
  for (char32_t c = 1; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 97) {
    if ((c >= 0xD800 && c < 0xE000) || (c >= 0xE0000 && c <= 0xE007F)) continue;
    appendUtf8(all, c);
  }
  appendUtf8(all, 0x10FFFF);
  const std::string converted = utf8ToGbk(all);
  EXPECT_TRUE(sameText(converted, referenceUtf8ToGbk(all)));
  EXPECT_TRUE(sameText(gbkToUtf8(converted), referenceGbkToUtf8(converted)));
}

TEST(ReferenceConversion, EveryByteAndBytePairMatches) {
  for (int first = 1; first < 256; ++first) {
    for (int second = -1; second < 256; ++second) {
      std::string bytes(1, static_cast<char>(first));
      if (second > 0) bytes += static_cast<char>(second);
      ASSERT_EQ(gbkToUtf8(bytes), referenceGbkToUtf8(bytes)) << testing::PrintToString(bytes);
      ASSERT_EQ(utf8ToGbk(bytes), referenceUtf8ToGbk(bytes)) << testing::PrintToString(bytes);
    }
  }
}

// Pieces that trip conversions up: ASCII runs of every length around a word, valid and broken UTF-8,
// valid and broken code page 936, and plain random bytes.
std::string generatedInput(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x82\xAC",     "\xEF\xBF\xBD",
      "\xED\xA0\x80", "\xC0\xAF", "\xE0\x80",         "\xF4\x90\x80\x80", "\xE4\xB8",
      "\xF0\x9F",     "\x80",     "\xD6\xD0",         "\xA2\xA0",         "\xFF",
      "\x81",         "\xFE\xFE", "\xC2\xA0"};
  std::string text;
  const int pieceCount = std::uniform_int_distribution<int>(0, 24)(random);
  for (int p = 0; p < pieceCount; ++p) {
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        text.append(std::uniform_int_distribution<std::size_t>(0, 19)(random), 'a' + p % 26);
        break;
      case 1:
        text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        break;
      case 2:
        appendUtf8(text, std::uniform_int_distribution<char32_t>(0x80, 0xD7FF)(random));
        break;
      default:
        for (int n = std::uniform_int_distribution<int>(1, 6)(random); n > 0; --n) {
          text += static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
        }
    }
  }
  return text;
}

TEST(ReferenceConversion, GeneratedInputsMatch) {
  std::mt19937 random(20261215);
  for (int i = 0; i < 20000; ++i) {
    const std::string input = generatedInput(random);
    ASSERT_EQ(utf8ToGbk(input), referenceUtf8ToGbk(input)) << testing::PrintToString(input);
    ASSERT_EQ(gbkToUtf8(input), referenceGbkToUtf8(input)) << testing::PrintToString(input);
  }
}

}  // namespace
}  // namespace zv
