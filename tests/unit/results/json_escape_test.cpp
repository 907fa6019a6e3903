#include <gtest/gtest.h>

#include <string>

#include "results/upload_report.h"

namespace zv {
namespace {

struct EscapeCase {
  const char* name;
  std::string gbkText;
  std::string escaped;
};

TEST(JsonEscapeGbk, EscapesQuoteBackslashAndControlsButNotTwoByteCharacters) {
  const EscapeCase cases[] = {
      {"plain", "seo 123", "seo 123"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"short control forms", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"other controls", std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
      {"delete is not a control", "\x7f", "\x7f"},
      // 乗 is 81 5C and 誠 is D5 5C: their second byte is the reverse solidus and stays as it is.
      {"trail byte 0x5C", "\x81\x5c\xd5\x5c", "\x81\x5c\xd5\x5c"},
      {"two-byte character then backslash", "\xb1\xed\\", "\xb1\xed\\\\"},
      // A lead byte followed by a byte that cannot end a character stands alone, so the quote after it
      // is still escaped and cannot end the JSON string early.
      {"lead byte before a quote", "\xb1\"", "\xb1\\\""},
      {"lead byte at the end", "a\xb1", "a\xb1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonEscapeGbk(c.gbkText), c.escaped) << c.name;
  }
}

}  // namespace
}  // namespace zv
