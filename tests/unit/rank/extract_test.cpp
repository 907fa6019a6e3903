#include "rank/extract.h"

#include <gtest/gtest.h>

#include <random>

namespace zv {
namespace {

TextList extract(std::string_view text, std::string_view start, std::string_view end) {
  TextList results{"left over from before"};
  const int count = extractAllBetween(text, start, end, results);
  EXPECT_EQ(count, static_cast<int>(results.size()));
  return results;
}

TEST(ExtractAllBetween, PiecesBetweenMarkersTrimmed) {
  EXPECT_EQ(extract("a<b>x</b>c<b> y </b>", "<b>", "</b>"), (TextList{"x", "y"}));
  EXPECT_EQ(extract("<b></b>z<b>w</b>", "<b>", "</b>"), (TextList{"w"}));
  EXPECT_EQ(extract("<b> \xA1\xA1 </b><b>v</b>", "<b>", "</b>"), (TextList{"v"}));
  EXPECT_EQ(extract("<b>\tx\r\n</b>", "<b>", "</b>"), (TextList{"\tx\r\n"}));
  EXPECT_EQ(extract("<b>x</b><b>y", "<b>", "</b>"), (TextList{"x"}));
  EXPECT_EQ(extract("no markers here", "<b>", "</b>"), TextList{});
  EXPECT_EQ(extract("", "<b>", "</b>"), TextList{});
  // Start and end marker alike: the end of one piece opens the next; the last c has no closing marker.
  EXPECT_EQ(extract("|a|b|c", "|", "|"), (TextList{"a", "b"}));
  // An empty piece leaves the search just behind its start marker, so that marker's end can open the next.
  EXPECT_EQ(extract("|  |a|", "|", "|"), (TextList{"a"}));
  // The end marker is the first one after the start marker, even when another start marker comes first.
  EXPECT_EQ(extract("<b>1<b>2</b>", "<b>", "</b>"), (TextList{"1<b>2"}));
}

TEST(ExtractAllBetween, EmptyMarkersFindNothing) {
  TextList results{"old"};
  EXPECT_EQ(extractAllBetween("abc", "", "c", results), 0);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(extractAllBetween("abc", "a", "", results), 0);
  EXPECT_EQ(extractAllBetween("", "", "", results), 0);
}

TEST(ExtractAllBetween, LetterCase) {
  TextList results;
  EXPECT_EQ(extractAllBetween("<B>x</B>", "<b>", "</b>", results), 1);
  EXPECT_EQ(results, TextList{"x"});
  EXPECT_EQ(extractAllBetween("<B>x</B>", "<b>", "</b>", results, true), 0);
  // The kept marker is the one passed, not the spelling in the text.
  EXPECT_EQ(extractAllBetween("<B>x</B>", "<b>", "</b>", results, false, 0, {}, {}, true, true), 1);
  EXPECT_EQ(results, TextList{"<b>x</b>"});
}

TEST(ExtractAllBetween, PrefixSuffixAndMaxLength) {
  TextList results;
  // Prefix and suffix are added before the emptiness test, so a piece of spaces is stored as "[]".
  extractAllBetween("<b>   </b><b>x</b>", "<b>", "</b>", results, false, 0, "[", "]");
  EXPECT_EQ(results, (TextList{"[]", "[x]"}));
  extractAllBetween("<b>12345</b><b>1234</b>", "<b>", "</b>", results, false, 5);
  EXPECT_EQ(results, TextList{"1234"});
  // The limit applies to the final piece, markers included.
  extractAllBetween("<b>1</b><b>12</b>", "<b>", "</b>", results, false, 9, {}, {}, true, true);
  EXPECT_EQ(results, TextList{"<b>1</b>"});
  // A dropped piece still moves the search to its end marker.
  extractAllBetween("|12345|x|", "|", "|", results, false, 5);
  EXPECT_EQ(results, TextList{"x"});
}

TEST(ExtractAllBetween, StartPosition) {
  const std::string text = "<b>1</b>.<b>2</b>";  // the second <b> begins at byte 10
  TextList results;
  EXPECT_EQ(extractAllBetween(text, "<b>", "</b>", results, false, 0, {}, {}, false, false, 10), 1);
  EXPECT_EQ(results, TextList{"2"});
  EXPECT_EQ(extractAllBetween(text, "<b>", "</b>", results, false, 0, {}, {}, false, false, 11), 0);
  EXPECT_EQ(extractAllBetween(text, "<b>", "</b>", results, false, 0, {}, {}, false, false, -5), 2);
  EXPECT_EQ(extractAllBetween(text, "<b>", "</b>", results, false, 0, {}, {}, false, false, INT32_MAX), 0);
}

TEST(ExtractAllBetween, MarkersNeverMatchInsideTwoByteCharacters) {
  // D6 D0 is one character; the marker "\xD0|" would straddle it and the "|" that follows.
  TextList results;
  EXPECT_EQ(extractAllBetween("\xD6\xD0|a\xD0|b\xD0|", "\xD0|", "\xD0|", results), 1);
  EXPECT_EQ(results, TextList{"b"});
}

TEST(ExtractAllBetween, ArbitraryBytesNeverCrash) {
  std::mt19937 random(7);
  const std::string alphabet("<>/bB| \t\xA1\xD6\xD0\x80\xFF\0", 14);
  TextList results;
  for (int round = 0; round < 3000; ++round) {
    std::string text, start, end;
    for (std::size_t i = random() % 200; i > 0; --i) text += alphabet[random() % alphabet.size()];
    for (std::size_t i = random() % 3; i > 0; --i) start += alphabet[random() % alphabet.size()];
    for (std::size_t i = random() % 3; i > 0; --i) end += alphabet[random() % alphabet.size()];
    const int startPosition = static_cast<int>(random() % 260) - 30;
    const int count =
        extractAllBetween(text, start, end, results, random() % 2 == 0, static_cast<int>(random() % 8) - 2,
                          {}, {}, random() % 2 == 0, random() % 2 == 0, startPosition);
    ASSERT_EQ(count, static_cast<int>(results.size()));
    ASSERT_LE(results.size(), text.size());
  }
}

}  // namespace
}  // namespace zv
