#include "support/text_codec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace zv {
namespace {

const std::string kZhongGbk = "\xD6\xD0";       // 中 in code page 936
const std::string kZhongUtf8 = "\xE4\xB8\xAD";  // 中 in UTF-8

TEST(GbkUtf8, ConvertsBothWays) {
  EXPECT_EQ(gbkToUtf8(kZhongGbk), kZhongUtf8);
  EXPECT_EQ(utf8ToGbk(kZhongUtf8), kZhongGbk);
  EXPECT_EQ(gbkToUtf8(""), "");
  EXPECT_EQ(utf8ToGbk(""), "");
  const std::string mixed = "abc 东城区 x=1&y=2 黃浦区 \xE2\x82\xAC end of a longer ASCII tail";
  EXPECT_EQ(gbkToUtf8(utf8ToGbk(mixed)), mixed);
  EXPECT_EQ(gbk("€"), "\x80");  // the one single-byte character above ASCII
  EXPECT_EQ(gbkToUtf8("\x80"), "€");
  EXPECT_EQ(gbk("黃"), "\xFC\x53");
  EXPECT_EQ(gbk("é"), "\xA8\xA6");
}

TEST(GbkUtf8, CharactersCodePage936LacksBecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string gbk;
  };
  const Case cases[] = {
      {"a\xF0\x9F\x98\x80"
       "b",
       "a?b"},  // emoji, above U+FFFF
      {"1\xC2\xA0"
       "2",
       "1?2"},                                        // no-break space
      {"\xE0\xB8\x81\xE4\xB8\xAD", "?" + kZhongGbk},  // Thai letter, then 中
      {"\xEF\xBF\xBD", "?"},                          // U+FFFD itself
      {"x\xF3\xA0\x80\x81", "x?"},                    // a tag character (U+E0001)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk) << c.utf8;
    EXPECT_FALSE(fitsCodePage936(c.utf8)) << c.utf8;
  }
  // A "?" of its own, or one after the text's end, is no lost character.
  for (std::string_view fits :
       {std::string_view("a?b"), std::string_view("中文 é €"), std::string_view("x\0\xF0\x9F\x98\x80", 5)}) {
    EXPECT_TRUE(fitsCodePage936(fits)) << fits;
  }
  EXPECT_FALSE(fitsCodePage936("\xFF?"));  // not UTF-8
}

TEST(GbkUtf8, EachMaximalIllFormedSubpartBecomesOneQuestionMark) {
  struct Case {
    std::string utf8;
    std::string gbk;
  };
  const Case cases[] = {
      {"\x80", "?"},  // lone continuation byte
      {"a\xC0\xAF"
       "b",
       "a??b"},                      // overlong "/": C0 can never start a sequence
      {"\xE0\x80\x80", "???"},       // overlong three-byte form
      {"\xED\xA0\x80", "???"},       // encoded surrogate
      {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
      {"\xF5\x80", "??"},            // F5 is never a lead byte
      {"\xE4\xB8", "?"},             // truncated at the end
      {"\xE4\xB8"
       "A",
       "?A"},  // truncated before ASCII
      {"\xF0\x9F\x98"
       "\xE4\xB8\xAD",
       "?" + kZhongGbk},  // truncated four-byte form, then 中
      {"\xFF\xFE", "??"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk) << testing::PrintToString(c.utf8);
}

TEST(GbkUtf8, BytesThatAreNotCodePage936BecomeQuestionMarks) {
  struct Case {
    std::string gbk;
    std::string utf8;
  };
  const Case cases[] = {
      {"\xFF", "?"},  // never a character
      {"\xD6", "?"},  // lead byte at the end
      {"\xD6"
       "0",
       "?0"},             // lead byte before a byte that is no trail: that byte stays
      {"\xA2\xA0", "?"},  // an unmapped pair counts as one character
      {"a\xD6\xD0\xD6", "a" + kZhongUtf8 + "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(gbkToUtf8(c.gbk), c.utf8) << testing::PrintToString(c.gbk);
}

TEST(GbkUtf8, TextEndsAtItsFirstZeroByte) {
  EXPECT_EQ(utf8ToGbk(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(gbkToUtf8(std::string("\xD6\xD0\0\xD6\xD0", 5)), kZhongUtf8);
}

TEST(UrlEncode, KeepsTheSafeSetAndEncodesEveryOtherByte) {
  const TextCodec& codec = textCodec();
  EXPECT_EQ(codec.urlEncode(gbkToUtf8(kZhongGbk)), "%E4%B8%AD");
  EXPECT_EQ(codec.urlEncode("a b+c"), "a%20b%2Bc");
  EXPECT_EQ(codec.urlEncode("x=1&y=2"), "x%3D1%26y%3D2");
  EXPECT_EQ(codec.urlEncode("a/b.c,d-e_f*g"), "a/b.c,d-e_f*g");
  EXPECT_EQ(codec.urlEncode("\t"), "%09");
  EXPECT_EQ(codec.urlEncode("~:?%@"), "%7E%3A%3F%25@");
  EXPECT_EQ(codec.urlEncode(""), "");
  for (int byte = 1; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool safe = std::isalnum(byte) != 0 && byte < 0x80;
    const bool safeSign = std::string_view("*,-./@_").find(c) != std::string_view::npos;
    const std::string encoded = codec.urlEncode(std::string(1, c));
    if (safe || safeSign) {
      EXPECT_EQ(encoded, std::string(1, c));
    } else {
      char expected[4];
      std::snprintf(expected, sizeof expected, "%%%02X", static_cast<unsigned>(byte));
      EXPECT_EQ(encoded, expected) << byte;
    }
  }
}

TEST(TextCodec, ConvertsFromSeveralThreadsAtOnce) {
  // The first use builds the lookup tables; let every thread race for it.
  const std::string utf8 = "东城区 朝阳区 " + std::string(200, 'x') + " 齐齐哈尔黑河 \xF0\x9F\x98\x80";
  const std::string expected = [&] {
    std::string out = "\xB6\xAB\xB3\xC7\xC7\xF8 \xB3\xAF\xD1\xF4\xC7\xF8 ";
    return out;
  }();
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string gbkText = utf8ToGbk(utf8);
        if (gbkText.rfind(expected, 0) != 0 || gbkText.back() != '?') ++failures[t];
        if (gbkToUtf8(gbkText) != utf8.substr(0, utf8.size() - 4) + "?") ++failures[t];
        if (textCodec().toTraditional(gbk("东")) != gbk("東")) ++failures[t];
        if (textCodec().urlEncode(gbkToUtf8(kZhongGbk)) != "%E4%B8%AD") ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zv
