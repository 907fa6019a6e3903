/*
 * Checks the text codec's operations on byte strings: hex and URL escapes, Base64, UTF-16, the
 * mapping between simplified and traditional Chinese, and Big5. Fixed examples pin the exact
 * output, including where a conversion stops early or drops an incomplete tail. A final loop feeds
 * random bytes to the operations and checks lengths and round trips. The `s` suffix on literals
 * matters, since without it a string would end at its first zero byte.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/text_codec.h"

namespace zv {
namespace {

using namespace std::string_literals;

const TextCodec& codec() {
  return textCodec();
}

TEST(TextCodecHex, BytesAndHexDigits) {
  EXPECT_EQ(codec().bytesToHex("\x00\xAB"s), "00AB");
  EXPECT_EQ(codec().hexToBytes("00AB"), "\x00\xAB"s);
  EXPECT_EQ(codec().hexToBytes("00ab"), "\x00\xAB"s);
  EXPECT_EQ(codec().hexToBytes("ABC"), "\xAB");  // an odd digit at the end is left out
  EXPECT_EQ(codec().hexEscapeBytes("\x00\xFFz"s, true), "%00%FF%7A");
  EXPECT_EQ(codec().hexEscapeBytes("a", false), "=61");
  // The input is read in groups of three characters, with either marker accepted; the two left
  // over at the end, "%4", are dropped.
  EXPECT_EQ(codec().hexUnescapeBytes("%00%FF=7A%4"), "\x00\xFFz"s);
  // The digits are not padded, so a line feed becomes "%A" and not "%0A".
  EXPECT_EQ(codec().percentEncodeAll("\n\x10 \xFF"), "%A%10%20%FF");
  // A last byte without a partner stays in place.
  EXPECT_EQ(codec().swapBytePairs("abcde"), "badce");
}

TEST(TextCodecHex, UrlDecode) {
  EXPECT_EQ(codec().urlDecode("%E4%b8%AD+x%20y"), "\xE4\xB8\xAD+x y");
  // A percent sign without two hex digits after it is kept as plain text.
  EXPECT_EQ(codec().urlDecode("100%"), "100%");
  EXPECT_EQ(codec().urlDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(codec().urlDecode(codec().urlEncode("a b&c=\xFF")), "a b&c=\xFF");
}

TEST(TextCodecBase64, EncodesAndDecodesWithPadding) {
  struct Case {
    std::string bytes, base64;
  };
  const Case cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\x00\xFF\xFE"s, "AP/+"}};
  for (const Case& c : cases) {
    EXPECT_EQ(codec().base64Encode(c.bytes), c.base64);
    EXPECT_EQ(codec().base64Decode(c.base64), c.bytes) << c.base64;
  }
  EXPECT_EQ(codec().base64Decode("Zm9vY"), "foo");  // a partial last group is left out
}

TEST(TextCodecUtf16, ConvertsThroughLittleEndianUtf16) {
  const std::string zhongA = gbk("中A");
  // Low byte first: 2D 4E is U+4E2D and 41 00 is A. A zero unit closes the result, except for
  // empty input, which stays empty.
  EXPECT_EQ(codec().gbkToUtf16(zhongA), "\x2D\x4E\x41\x00\x00\x00"s);
  EXPECT_EQ(codec().gbkToUtf16(""), "");
  EXPECT_EQ(codec().utf16ToGbk("\x2D\x4E\x41\x00\x00\x00\x42\x00"s), zhongA);  // ends at the zero unit
  EXPECT_EQ(codec().utf16ToGbk("\x2D\x4E\x41\x00\x3D\xD8\x00\xDE\x42\x00"s), zhongA);  // ends at the emoji
  // The emoji becomes the surrogate pair D83D DE00 and the stray byte FF becomes U+FFFD. No zero
  // unit is added here.
  EXPECT_EQ(codec().utf8ToUtf16("\xE4\xB8\xAD\xF0\x9F\x98\x80\xFF"), "\x2D\x4E\x3D\xD8\x00\xDE\xFD\xFF"s);
  EXPECT_EQ(codec().utf16ToUtf8("\x2D\x4E\x3D\xD8\x00\xDE"s), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // A zero unit is carried over as a zero byte and the text goes on to its end, unlike in
  // `utf16ToGbk`.
  EXPECT_EQ(codec().utf16ToUtf8("\x41\x00\x00\x00\x42\x00"s), "A\0"s);
  EXPECT_EQ(codec().utf16ToUtf8("\x00\xD8\x41\x00"s),
            "\xEF\xBF\xBD"
            "A");  // lone surrogate
  EXPECT_EQ(codec().gbkToUtf8Bytes(zhongA),
            "\xE4\xB8\xAD"
            "A\0"s);
  EXPECT_EQ(codec().gbkToUtf8Bytes(""), "");
  EXPECT_EQ(codec().utf8BytesToGbk("\xE4\xB8\xAD"
                                   "A"),
            zhongA);
  EXPECT_EQ(codec().utf8BytesToGbk("A\xF0\x9F\x98\x80"
                                   "B"),
            "A");  // a character 936 lacks ends it
}

TEST(TextCodecUtf16, UnicodeHex) {
  // The digits show each unit's value with the high byte first, the reverse of the byte order in
  // `gbkToUtf16`, and there is no closing zero unit.
  EXPECT_EQ(codec().gbkToUnicodeHex(gbk("中A")), "4E2D0041");
  EXPECT_EQ(codec().unicodeHexToGbk("4E2D0041"), gbk("中A"));
  EXPECT_EQ(codec().gbkToUnicodeHex(""), "");
  EXPECT_EQ(codec().unicodeHexToGbk(""), "");
}

TEST(TextCodecChinese, MapsBetweenScriptsKeepingTheByteLength) {
  struct Case {
    const char* simplified;
    const char* traditional;
  };
  const Case cases[] = {{"东城区", "東城區"}, {"发展", "發展"}, {"中国 abc", "中國 abc"}};
  for (const Case& c : cases) {
    EXPECT_EQ(codec().toTraditional(gbk(c.simplified)), gbk(c.traditional)) << c.simplified;
    EXPECT_EQ(codec().toSimplified(gbk(c.traditional)), gbk(c.simplified)) << c.traditional;
  }
  // Bytes that are no character stay as they are.
  EXPECT_EQ(codec().toTraditional("\xFF\xD6"), "\xFF\xD6");
}

TEST(TextCodecChinese, Big5) {
  const std::string big5Zhong = "\xA4\xA4";  // 中 in code page 950
  EXPECT_EQ(codec().big5ToGbk(big5Zhong + "A"), gbk("中A"));
  EXPECT_EQ(codec().gbkToBig5(gbk("中A")), big5Zhong + "A");
  // 东 is simplified only: code page 950 lacks it, so the text ends there.
  EXPECT_EQ(codec().gbkToBig5(gbk("中东中")), big5Zhong);
  // The text is made traditional before the conversion, so 东 becomes 東, which Big5 has, and the
  // text is not cut short there.
  EXPECT_EQ(codec().gbkToBig5Traditional(gbk("中东")), big5Zhong + codec().gbkToBig5(gbk("東")));
  EXPECT_EQ(codec().big5ToGbkSimplified(codec().gbkToBig5(gbk("東城區"))), gbk("东城区"));
}

TEST(TextCodecRobustness, ArbitraryBytesNeverBreakAnOperation) {
  std::mt19937 random(7);
  const TextCodec& c = codec();
  for (int i = 0; i < 3000; ++i) {
    std::string bytes(std::uniform_int_distribution<int>(0, 40)(random), '\0');
    for (char& byte : bytes) byte = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    // The part before the first zero byte, or everything if there is none; `toTraditional` and
    // `toSimplified` stop there.
    const std::string text = bytes.substr(0, bytes.find('\0'));
    // Lengths that follow from the operation alone.
    EXPECT_EQ(c.hexEscapeBytes(bytes, true).size(), bytes.size() * 3);
    // Three characters make one byte and a remainder is dropped, whatever the characters are: 40
    // random bytes give 13.
    EXPECT_EQ(c.hexUnescapeBytes(bytes).size(), bytes.size() / 3);
    EXPECT_EQ(c.hexToBytes(bytes).size(), bytes.size() / 2);
    EXPECT_EQ(c.hexToBytes(c.bytesToHex(bytes)), bytes);
    EXPECT_EQ(c.base64Decode(c.base64Encode(bytes)), bytes);
    EXPECT_EQ(c.urlDecode(c.urlEncode(bytes)), bytes);
    EXPECT_EQ(c.swapBytePairs(c.swapBytePairs(bytes)), bytes);
    EXPECT_EQ(c.toTraditional(bytes).size(), text.size());
    EXPECT_EQ(c.toSimplified(bytes).size(), text.size());
    // The rest only must not fail on any input.
    c.percentEncodeAll(bytes);
    // These are raw bytes, mostly not valid Base64, unlike in the round trip above.
    c.base64Decode(bytes);
    c.urlDecode(bytes);
    c.gbkToUtf16(bytes);
    c.utf16ToGbk(bytes);
    c.utf8ToUtf16(bytes);
    c.utf16ToUtf8(bytes);
    c.gbkToUtf8Bytes(bytes);
    c.utf8BytesToGbk(bytes);
    c.gbkToUnicodeHex(bytes);
    c.unicodeHexToGbk(bytes);
    c.big5ToGbk(bytes);
    c.big5ToGbkSimplified(bytes);
    c.gbkToBig5(bytes);
    c.gbkToBig5Traditional(bytes);
    // The first conversion may replace characters with "?", but what it returns is within code
    // page 936, so going to UTF-8 and back must change nothing more.
    EXPECT_EQ(utf8ToGbk(gbkToUtf8(utf8ToGbk(bytes))), utf8ToGbk(bytes));
  }
}

}  // namespace
}  // namespace zv
