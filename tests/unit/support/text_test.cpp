/*
 * Checks text functions that work on GBK bytes, mostly through tables of inputs with the expected
 * results written out. For the two searches, a slow reference pair walks the text one character at
 * a time, and random texts must give the same answer from both sides. The two references share one
 * stepping rule: a byte of 0x80 or more takes the byte after it along as one character. Positions
 * are byte counts from 1, and -1 means no match. The closing test feeds arbitrary bytes and
 * extreme positions and checks properties that hold whatever the input is.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/text_codec.h"

namespace zv {
namespace {

// GBK bytes used below: 中 D6 D0, 文 CE C4, full-width space A1 A1, ０ A3 B0, ９ A3 B9, ＋ A3 AB, － A3 AD.
constexpr std::string_view kZhong = "\xD6\xD0";
constexpr std::string_view kWen = "\xCE\xC4";
constexpr std::string_view kFullSpace = "\xA1\xA1";

// Joins by each view's length, so a byte constant can sit next to a literal such as "x" without a
// hex escape swallowing the characters after it.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// The plain rule, one candidate at a time: candidates advance by whole characters from the start position.
int referenceFind(std::string_view text, std::string_view sought, int start, bool caseSensitive) {
  // A start of 0 or less means the first byte; start 3 becomes offset 2.
  std::size_t pos = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  // This check has to come before the one for an empty sought text: "" in "" gives -1, and so does
  // "" in "abc" from 4, while from 3 it gives 1, not 3.
  if (pos >= text.size()) return -1;
  if (sought.empty()) return 1;
  // Only A to Z are shifted. Setting the 0x20 bit on every byte would make '@' equal to '`' and
  // change the bytes of two-byte characters.
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  // Written as a sum because the sizes are unsigned: text.size() - sought.size() would wrap round
  // for a sought text longer than the text. The sum also ends the loop when a lone high byte at
  // the end carries pos one past the size.
  while (pos + sought.size() <= text.size()) {
    bool equal = true;
    for (std::size_t i = 0; i < sought.size() && equal; ++i) {
      const auto a = static_cast<unsigned char>(text[pos + i]);
      const auto b = static_cast<unsigned char>(sought[i]);
      equal = caseSensitive ? a == b : fold(a) == fold(b);
    }
    if (equal) return static_cast<int>(pos + 1);
    // The step depends on the first byte alone, whatever the second one is. In D6 D0 CE C4 the
    // candidates are offsets 0 and 2, so D0 CE at offset 1 is never compared.
    pos += static_cast<unsigned char>(text[pos]) >= 0x80 ? 2 : 1;
  }
  return -1;
}

// Here start limits the end of the match: only the first start - 1 bytes are searched, and 0 or
// less means the whole text. With "abcabc" and start 6, "abcab" is left, so the last "bc" is at 2.
// Start 1 leaves nothing and gives -1.
int referenceFindLast(std::string_view text, std::string_view sought, int start, bool caseSensitive) {
  if (start > 0) text = text.substr(0, std::min<std::size_t>(text.size(), start - 1));
  if (text.empty()) return -1;
  if (sought.empty()) return 1;
  int last = -1;
  for (std::size_t pos = 0; pos < text.size(); pos += static_cast<unsigned char>(text[pos]) >= 0x80 ? 2 : 1) {
    // The forward search begins its candidates at pos, so an answer of pos + 1 means a match
    // exactly here. A larger answer is a later match, which the loop meets when it gets there.
    if (referenceFind(text, sought, static_cast<int>(pos + 1), caseSensitive) == static_cast<int>(pos + 1)) {
      last = static_cast<int>(pos + 1);
    }
  }
  return last;
}

TEST(FindText, NeverMatchesOnTheSecondByteOfACharacter) {
  // 中 is D6 D0 and 文 is CE C4; "\xD0\xCE" occurs only across the boundary between them.
  const std::string text = cat({kZhong, kWen, "\xD0\xCE", "x"});
  // The same two bytes also lie at position 2, as the end of one character and the start of the
  // next. An answer of 5 shows they were stepped over.
  EXPECT_EQ(findText(text, "\xD0\xCE"), 5);  // the real pair, built from a lone-standing D0 CE character
  EXPECT_EQ(findText(cat({kZhong, kWen}), "\xD0\xCE"), -1);
  // A trail byte in the ASCII range: B0 41 is one character, so "A" inside it is not found.
  EXPECT_EQ(findText("\xB0"
                     "A"
                     "A",
                     "A"),
            3);
  // The letters are at bytes 2, 3 and 4, but the A at 2 belongs to the B0 before it, so the first
  // match is at 4 even with case ignored.
  EXPECT_EQ(findText("\xB0"
                     "AbA",
                     "a", 1, false),
            4);
  // Counting starts at the start position: from byte 2 the D0 opens a pair.
  EXPECT_EQ(findText(cat({kZhong, "x"}), "\xD0x", 2), 2);
  // From byte 1 the characters are D6 D0 and x, so D0 is never a candidate.
  EXPECT_EQ(findText(cat({kZhong, "x"}), "\xD0x", 1), -1);
}

// An empty sought text is reported at 1 whatever valid start was given. The two INT32 limits make
// sure that turning the position into an offset does not overflow.
TEST(FindText, StartPositionsAndEmptySought) {
  struct Case {
    std::string_view text, sought;
    int start;
    int expected;
  } cases[] = {
      {"abcabc", "bc", 1, 2},  {"abcabc", "bc", 3, 5},      {"abcabc", "bc", 0, 2},
      {"abcabc", "bc", -7, 2}, {"abcabc", "bc", 6, -1},     {"abcabc", "bc", 7, -1},
      {"abcabc", "c", 6, 6},   {"abc", "abcd", 1, -1},      {"abc", "", 1, 1},
      {"abc", "", 3, 1},       {"abc", "", 4, -1},          {"", "", 1, -1},
      {"", "a", 1, -1},        {"abc", "b", INT32_MAX, -1}, {"abc", "b", INT32_MIN, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findText(c.text, c.sought, c.start), c.expected)
        << c.text << " / " << c.sought << " @" << c.start;
  }
}

TEST(FindText, LetterCaseIgnoredOnlyForAsciiLetters) {
  EXPECT_EQ(findText("xx<DIV Class>", "<div class>", 1, false), 3);
  EXPECT_EQ(findText("xx<DIV Class>", "<div class>", 1, true), -1);
  // Bytes that differ by 0x20 but are not letters stay different: '@' 0x40 vs '`' 0x60, '[' vs '{'.
  EXPECT_EQ(findText("@[", "`{", 1, false), -1);
  // High bytes are compared exactly.
  EXPECT_EQ(findText("\xC1\xA1", "\xE1\xA1", 1, false), -1);
}

TEST(FindLastText, LastMatchWithinTheFirstBytes) {
  EXPECT_EQ(findLastText("abcabc", "bc"), 5);
  EXPECT_EQ(findLastText("abcabc", "bc", 7), 5);
  EXPECT_EQ(findLastText("abcabc", "bc", 6), 2);  // "bc" at 5 would end at byte 6
  EXPECT_EQ(findLastText("abcabc", "bc", 3), -1);
  EXPECT_EQ(findLastText("abcabc", "x"), -1);
  // Matches may overlap: "aa" fits at 1, 2 and 3, and the last one counts. A search that jumped
  // over each match would stop at 1 and then 3 only by chance of the length.
  EXPECT_EQ(findLastText("aaaa", "aa"), 3);
  EXPECT_EQ(findLastText("aBc", "bC", 0, false), 2);
  EXPECT_EQ(findLastText(cat({kZhong, kWen}), "\xD0\xCE"), -1);
  EXPECT_EQ(findLastText("abc", ""), 1);
  EXPECT_EQ(findLastText("", ""), -1);
}

// Random mixes of ASCII (both cases), GBK pairs with high and ASCII-range trail bytes, lone high bytes and
// zeros; the sought text is often cut out of the text at an arbitrary byte, so it straddles boundaries.
TEST(FindText, FastSearchAgreesWithThePlainRule) {
  // The seed is fixed, so a failing round comes up again on the next run.
  std::mt19937 random(20261215);
  const std::string pieces[] = {"a",
                                "A",
                                "b",
                                "B",
                                "<",
                                "/",
                                " ",
                                std::string(1, '\0'),
                                "\xD6\xD0",
                                "\xCE\xC4",
                                "\xB0"
                                "a",
                                "\xB0"
                                "A",
                                "\xA1\xA1",
                                "\xD0",
                                "\xFF",
                                "\x80\x80"};
  auto randomText = [&](std::size_t parts) {
    std::string s;
    for (std::size_t i = 0; i < parts; ++i) s += pieces[random() % std::size(pieces)];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    // Every tenth round may use up to 399 pieces, the others up to 79. Zero pieces give an empty
    // text, in which case the sought text is built from pieces below.
    const std::string text = randomText(random() % (round % 10 == 0 ? 400 : 80));
    std::string sought;
    if (!text.empty() && random() % 3 != 0) {
      const std::size_t at = random() % text.size();
      // substr shortens the cut at the end of the text. Most cuts are 1 to 4 bytes long, which
      // keeps matches frequent; about one in four may reach 24.
      sought = text.substr(at, 1 + random() % (random() % 4 == 0 ? 24 : 4));
      // Lowering the sought text makes matches that exist only when case is ignored, so the two
      // modes give different answers.
      if (random() % 2 == 0) sought = lowerText(sought);
    } else {
      sought = randomText(1 + random() % 2);
    }
    // The range runs from -1 to text.size() + 1, so starts below the first byte and just past the
    // last one both occur.
    const int start = static_cast<int>(random() % (text.size() + 3)) - 1;
    for (bool caseSensitive : {true, false}) {
      // ASSERT ends the test at the first difference; with EXPECT one mistake could print
      // thousands of failures.
      ASSERT_EQ(findText(text, sought, start, caseSensitive),
                referenceFind(text, sought, start, caseSensitive))
          << "round " << round << " start " << start << " case " << caseSensitive;
      ASSERT_EQ(findLastText(text, sought, start, caseSensitive),
                referenceFindLast(text, sought, start, caseSensitive))
          << "round " << round << " start " << start << " case " << caseSensitive;
    }
  }
}

TEST(FindText, LongTextsCrossTheBlockScan) {
  // Long runs of pairs put candidates at odd and even offsets inside the 16-byte blocks.
  std::string text;
  // The 300 pairs fill bytes 1 to 600, so the real A1 B0 begins at 601 and "zZ" at 603. Inside the
  // run A1 B0 appears at every even position up to 598, each time across two characters, and must
  // be rejected.
  for (int i = 0; i < 300; ++i) text += "\xB0\xA1";
  const std::string withTail = text + "\xA1\xB0" + "zZ";
  EXPECT_EQ(findText(withTail, "\xA1\xB0"), 601);
  EXPECT_EQ(referenceFind(withTail, "\xA1\xB0", 1, true), 601);
  EXPECT_EQ(findText(withTail, "\xA1\xB0", 2), 2);  // from byte 2 the pairs are read shifted by one
  EXPECT_EQ(findText(withTail, "ZZ", 1, false), 603);
  std::string ascii(1000, 'x');
  // Offset 700 counts from 0, so the tag is found at 701, and a search from 702 has just missed
  // it.
  ascii.replace(700, 4, "</A>");
  EXPECT_EQ(findText(ascii, "</a>", 1, false), 701);
  EXPECT_EQ(findText(ascii, "</a>", 702, false), -1);
}

// Counts that are too large are cut to what is there, and counts of 0 or less give an empty text.
// Unlike the searches, midText does not take position 0 as 1 but returns nothing.
TEST(TextParts, LeftRightMid) {
  EXPECT_EQ(leftText("abcdef", 2), "ab");
  EXPECT_EQ(leftText("abc", 10), "abc");
  EXPECT_EQ(leftText("abc", 0), "");
  EXPECT_EQ(leftText("abc", -1), "");
  EXPECT_EQ(rightText("abcdef", 2), "ef");
  EXPECT_EQ(rightText("abc", 10), "abc");
  EXPECT_EQ(rightText("abc", -3), "");
  EXPECT_EQ(midText("abcdef", 2, 3), "bcd");
  EXPECT_EQ(midText("abcdef", 5, 100), "ef");
  EXPECT_EQ(midText("abcdef", 6, 1), "f");
  EXPECT_EQ(midText("abcdef", 7, 1), "");
  EXPECT_EQ(midText("abcdef", 0, 3), "");
  EXPECT_EQ(midText("abcdef", 2, 0), "");
  // Position plus count would overflow an int here, so the bounds cannot be checked with a plain
  // int sum.
  EXPECT_EQ(midText("abcdef", INT32_MAX, INT32_MAX), "");
  EXPECT_EQ(midText("abcdef", 1, INT32_MAX), "abcdef");
}

TEST(TextCase, OnlyAsciiLettersStandingAsCharacters) {
  EXPECT_EQ(upperText("abc-XYZ-\xD6\xD0z"), "ABC-XYZ-\xD6\xD0Z");
  // These four signs are the direct neighbours of the letter ranges: 0x40 and 0x5B around A to Z,
  // 0x60 and 0x7B around a to z. A range check off by one would change them.
  EXPECT_EQ(lowerText("ABC-xyz-@[`{"), "abc-xyz-@[`{");
  // "\xB0a" is one character; its second byte is not the letter a.
  EXPECT_EQ(upperText("\xB0"
                      "a"
                      "a"),
            "\xB0"
            "a"
            "A");
  EXPECT_EQ(lowerText("\xB0"
                      "A"
                      "A"),
            "\xB0"
            "A"
            "a");
}

// A run of A1 bytes at the end cannot be judged from the end alone. x B0 A1 A1 A1 reads as x, B0
// A1, A1 A1, so the last pair is a space and goes. One more A1 leaves a lone byte at the end, and
// nothing is trimmed.
TEST(TrimText, SpacesAndFullWidthSpacesOnly) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"  ab c  ", "ab c"},
      {cat({kFullSpace, " ", kFullSpace, "x", kFullSpace, " "}), "x"},
      {"\tx\r\n", "\tx\r\n"},
      {"   ", ""},
      {cat({kFullSpace, kFullSpace}), ""},
      {"", ""},
      {cat({" ", kZhong, " "}), std::string(kZhong)},
      // The last A1 A1 here is the second byte of B0 A1 and a lone A1: no full-width space.
      {"x\xB0\xA1\xA1", "x\xB0\xA1\xA1"},
      {"x\xB0\xA1\xA1\xA1\xA1", "x\xB0\xA1\xA1\xA1\xA1"},
      {"x\xB0\xA1\xA1\xA1\xA1 ", "x\xB0\xA1\xA1\xA1\xA1"},
      {"x\xB0\xA1\xA1\xA1", "x\xB0\xA1"},
      {"\xA1", "\xA1"},
      {cat({kWen, kFullSpace, " ", kFullSpace}), std::string(kWen)},
  };
  for (const auto& c : cases) EXPECT_EQ(trimText(c.text), c.expected) << c.text;
}

TEST(CaseBlindCompare, AsciiLettersOnlyAndTrimmedOf) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // '@' and '`', '[' and '{' differ by the case bit but are not letters; bytes of 0x80 and more never fold.
  const Case cases[] = {{"Content-Length", "content-length", true},
                        {"HTTPS", "https", true},
                        {"@", "`", false},
                        {"[", "{", false},
                        {"\xC1", "\xE1", false},
                        {"abc", "abcd", false},
                        {"", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
    // The swapped order catches a comparison that looks only at the length of one side, which
    // would call "abc" and "abcd" equal in one direction.
    EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal);
  }
  EXPECT_TRUE(startsWithIgnoringCase("Location: /x", "location:"));
  EXPECT_FALSE(startsWithIgnoringCase("Loc", "location:"));
  EXPECT_TRUE(startsWithIgnoringCase("anything", ""));

  // The second argument is a set of single bytes, not a text to match as a whole, and blanks
  // inside the text stay.
  EXPECT_EQ(trimmedOf(" \t a b \t", " \t"), "a b");
  EXPECT_EQ(trimmedOf("\r\nx\r", " \t"), "\r\nx\r");  // only the bytes given
  EXPECT_EQ(trimmedOf(" \t ", " \t"), "");
  EXPECT_EQ(trimmedOf("", " "), "");
}

TEST(RemoveSpaces, EverySpaceOnCharacterBoundaries) {
  EXPECT_EQ(removeSpaces(cat({" a ", kFullSpace, "b", kFullSpace, " c "})), "abc");
  EXPECT_EQ(removeSpaces("a\tb"), "a\tb");
  // B0 A1 then A1 B0: the A1 A1 in the middle straddles two characters.
  EXPECT_EQ(removeSpaces("\xB0\xA1\xA1\xB0"), "\xB0\xA1\xA1\xB0");
  // The space after the lone B0 is still removed: here a high byte does not take a following space
  // as its second half, unlike in the reference search.
  EXPECT_EQ(removeSpaces("\xB0 x\xA1"), "\xB0x\xA1");
}

TEST(ReplaceText, EveryOccurrenceCharacterAware) {
  EXPECT_EQ(replaceText("a,b,,c", ",", ";"), "a;b;;c");
  // Matches are taken from the left without overlapping: bytes 1 and 2 become "b" and the third
  // "a" stays.
  EXPECT_EQ(replaceText("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceText("abc", "", "x"), "abc");
  EXPECT_EQ(replaceText("abc", "b", ""), "ac");
  // Replacement text is not searched again; otherwise putting "abab" for "ab" would never end.
  EXPECT_EQ(replaceText("abab", "ab", "abab"), "abababab");
  EXPECT_EQ(replaceText(cat({kZhong, kWen}), "\xD0\xCE", "!"), cat({kZhong, kWen}));
  EXPECT_EQ(replaceText("ABab", "ab", "x"), "ABx");
}

// A separator ends a piece, and one at the very end does not open another. So "a,b,," gives a, b
// and one empty piece, "," gives one empty piece, and an empty text gives none. An empty separator
// leaves the text whole.
TEST(SplitText, PiecesBetweenSeparators) {
  struct Case {
    std::string text, separator;
    TextList expected;
  } cases[] = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {",a,,b,", ",", {"", "a", "", "b"}},
      {"a,b,,", ",", {"a", "b", ""}},
      {",", ",", {""}},
      {"", ",", {}},
      {"abc", "", {"abc"}},
      {"abc", ",", {"abc"}},
      {"a\r\nb\r\n", "\r\n", {"a", "b"}},
      {cat({kZhong, kWen, "|", kWen}), "|", {cat({kZhong, kWen}), std::string(kWen)}},
      {cat({kZhong, kWen}), "\xD0\xCE", {cat({kZhong, kWen})}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitText(c.text, c.separator), c.expected) << c.text;
}

// Leading blanks are skipped, then one sign is accepted, then digits are read up to the first
// other character. The sign must touch the digits, so "- 5" is 0. Values out of range stop at the
// nearest limit, and a text without digits gives 0.
TEST(TextToInteger, FullWidthDigitsSignsAndBlanks) {
  struct Case {
    std::string text;
    std::int64_t expected;
  } cases[] = {
      {"123", 123},
      {"  -42abc", -42},
      {"+7", 7},
      {"\t\r\n 9", 9},
      {"\xA3\xB1\xA3\xB2\xA3\xB3", 123},  // １２３
      {"\xA3\xAD\xA3\xB5", -5},           // －５
      {"\xA3\xAB"
       "8",
       8},  // ＋8
      {cat({kFullSpace, " 1\xA3\xB0"}), 10},
      {"12.9", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"\xD6\xD0"
       "5",
       0},
      {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"\xA3", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(textToInteger(c.text), c.expected) << c.text;
  // The result is held at the limit instead of keeping the low 32 bits, which would turn
  // 3000000000 into -1294967296.
  EXPECT_EQ(textToInt32("3000000000"), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(textToInt32("-3000000000"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(textToInt32(" 1234"), 1234);
}

// An exponent without digits is ignored, so "7e+" is 7. Too large a value becomes infinity and too
// small a one 0. The comparison is exact: "2.5E-2" must give the same double as the literal 0.025.
TEST(TextToNumber, FractionAndExponent) {
  struct Case {
    std::string text;
    double expected;
  } cases[] = {
      {"3.25", 3.25},
      {" -0.5x", -0.5},
      {"1e3", 1000},
      {"2.5E-2", 0.025},
      {"7e", 7},
      {"7e+", 7},
      {".5", 0.5},
      {"5.", 5},
      {".", 0},
      {"abc", 0},
      {"\xA3\xB1\xA3\xAE\xA3\xB5", 1.5},  // １．５
      {"1e999", std::numeric_limits<double>::infinity()},
      {"-1e999", -std::numeric_limits<double>::infinity()},
      {"1e-999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(textToNumber(c.text), c.expected) << c.text;
}

TEST(NumberTexts, DecimalAndThirteenSignificantDigits) {
  EXPECT_EQ(integerText(-12), "-12");
  EXPECT_EQ(integerText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(numberText(3), "3");
  EXPECT_EQ(numberText(0.1), "0.1");
  EXPECT_EQ(numberText(1.0 / 3), "0.3333333333333");
  EXPECT_EQ(numberText(1e20), "1e+20");
  EXPECT_EQ(numberText(-2.5), "-2.5");
  EXPECT_EQ(numberText(1234567890123.0), "1234567890123");
  // This number has 14 digits, one more than is kept, so the last 4 is dropped and the exponent
  // form appears. The 13-digit number above still prints in full.
  EXPECT_EQ(numberText(12345678901234.0), "1.234567890123e+13");
}

// A non-zero second brings the hour and minute with it even when they are 0, while zeros at the
// end are left out. The seventh value never shows, not even 999. The literals are split because a
// digit right after a hex escape would be read as part of it.
TEST(DateTimeText, TimePartFollowsTheSmallestNonZeroUnit) {
  // 年 C4 EA, 月 D4 C2, 日 C8 D5, 时 CA B1, 分 B7 D6, 秒 C3 EB.
  const std::string date =
      "2018\xC4\xEA"
      "8\xD4\xC2"
      "27\xC8\xD5";
  EXPECT_EQ(dateTimeText({2018, 8, 27, 12, 5, 9, 7}), date +
                                                          "12\xCA\xB1"
                                                          "5\xB7\xD6"
                                                          "9\xC3\xEB");
  EXPECT_EQ(dateTimeText({2018, 8, 27, 0, 0, 9, 0}), date +
                                                         "0\xCA\xB1"
                                                         "0\xB7\xD6"
                                                         "9\xC3\xEB");
  EXPECT_EQ(dateTimeText({2018, 8, 27, 12, 5, 0, 0}), date +
                                                          "12\xCA\xB1"
                                                          "5\xB7\xD6");
  EXPECT_EQ(dateTimeText({2018, 8, 27, 0, 30, 0, 0}), date +
                                                          "0\xCA\xB1"
                                                          "30\xB7\xD6");
  EXPECT_EQ(dateTimeText({2018, 8, 27, 12, 0, 0, 999}), date + "12\xCA\xB1");
  EXPECT_EQ(dateTimeText({2018, 8, 27, 0, 0, 0, 0}), date);
}

TEST(TextUpToZero, StopsAtTheFirstZero) {
  // The length is given because a view made from a plain literal would itself stop at the zero
  // byte.
  EXPECT_EQ(textUpToZero(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(textUpToZero("abc"), "abc");
  EXPECT_EQ(textUpToZero(std::string_view("\0", 1)), "");
}

// Arbitrary bytes, lone lead bytes at the end, zeros and extreme positions: every rule gives a result.
TEST(TextRules, ArbitraryBytesNeverCrash) {
  std::mt19937 random(99);
  const int positions[] = {INT32_MIN, -1, 0, 1, 2, 3, 50, INT32_MAX};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t i = random() % 40; i > 0; --i) text += static_cast<char>(random() % 256);
    if (random() % 2 == 0) text += static_cast<char>(0x80 + random() % 128);  // a lone lead byte at the end
    std::string other;
    for (std::size_t i = random() % 3; i > 0; --i) other += static_cast<char>(random() % 256);
    const int p = positions[random() % std::size(positions)];
    const int n = positions[random() % std::size(positions)];
    // Each part is at most the whole text, so twice its size is the bound when both counts are too
    // large.
    EXPECT_LE(static_cast<int>(leftText(text, n).size() + rightText(text, n).size()),
              2 * static_cast<int>(text.size()));
    EXPECT_LE(midText(text, p, n).size(), text.size());
    EXPECT_LE(trimText(text).size(), text.size());
    EXPECT_LE(removeSpaces(text).size(), text.size());
    EXPECT_EQ(upperText(text).size(), text.size());
    EXPECT_EQ(lowerText(text).size(), text.size());
    const int found = findText(text, other, p, random() % 2 == 0);
    EXPECT_TRUE(found == -1 || (found >= 1 && found <= static_cast<int>(text.size())));
    const int foundLast = findLastText(text, other, p, random() % 2 == 0);
    EXPECT_TRUE(foundLast == -1 || (foundLast >= 1 && foundLast <= static_cast<int>(text.size())));
    std::size_t joined = 0;
    // Separators are dropped from the pieces, so the sum can be smaller than the text but never
    // larger.
    for (const auto& piece : splitText(text, other)) joined += piece.size();
    EXPECT_LE(joined, text.size());
    if (!other.empty()) {
      // Putting the sought text in its own place must give back the same bytes, which shows that
      // nothing between matches is lost or doubled.
      EXPECT_EQ(replaceText(text, other, other), text);
    }
    // Any value is acceptable for random bytes, so the results are ignored and only the calls
    // themselves matter.
    textToInteger(text);
    textToInt32(text);
    const double number = textToNumber(text);
    // Infinity is allowed, since a huge exponent gives it.
    EXPECT_FALSE(std::isnan(number));
  }
}

}  // namespace
}  // namespace zv
