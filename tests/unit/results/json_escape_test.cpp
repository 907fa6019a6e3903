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
      // A lead byte without its second byte is no character: it becomes one "?", and the byte after it
      // is escaped on its own. Kept as it was, the lead byte would take the escape's reverse solidus as
      // its second byte once the report is converted, and swallow it.
      {"lead byte before a quote", "\xb3\"", "?\\\""},
      {"lead byte before a newline", "\xb3\n", "?\\n"},
      {"lead byte before a control", "\xb3\x01", "?\\u0001"},
      {"lead byte at the end", "a\xb1", "a?"},
      {"two lone lead bytes", "\xb3\xb3\"", "\xb3\xb3\\\""},
      {"byte that is never part of a character", "\xff\"", "?\\\""},
      // 中" saved as UTF-8 (E4 B8 AD 22): E4 B8 is a character of the code page, AD stands alone.
      {"UTF-8 text before a quote", "\xe4\xb8\xad\"", "\xe4\xb8?\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonEscapeGbk(c.gbkText), c.escaped) << c.name;
  }
}

}  // namespace
}  // namespace zv
