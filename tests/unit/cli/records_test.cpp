/*
 * Pins down the exact text that one CheckRecord gives as a JSON line, a CSV line and a TSV export
 * line. The fixture fixes the time zone before a test body runs, so the expected local times hold
 * on any machine. Keywords mostly go in as code page 936 bytes built with gbk; JSON and CSV turn
 * them into UTF-8, while the TSV line keeps the bytes it was given. Several tests reuse one record
 * and change only some members, so values set earlier still count in the later expectations.
 */
#include "cli/records.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "support/environment.h"
#include "support/text_codec.h"

namespace zv::cli {
namespace {

// 2026-12-15 00:00:00 UTC.
constexpr std::int64_t kMidnightUtc = 1797292800;

// Runs with a fixed time zone, given as a POSIX rule so that no zone files are needed.
class WithTimeZone : public ::testing::Test {
 protected:
  // POSIX rules give the hours to add to local time to reach UTC, so the sign looks reversed:
  // "CST-8" is eight hours east and prints as +08:00.
  void SetUp() override { useZone("CST-8"); }
  void TearDown() override {
    // A TZ that was unset before is removed again instead of being set to an empty value, because
    // the C library treats those two states differently.
    if (saved_) {
      zv::test::setEnvironment("TZ", saved_->c_str());
    } else {
      zv::test::unsetEnvironment("TZ");
    }
    // The C library keeps the zone it last read; without this call later code in the process could
    // still convert with the test's zone.
    tzset();
  }
  void useZone(const char* zone) {
    zv::test::setEnvironment("TZ", zone);
    tzset();
  }

 private:
  // Read while the fixture is constructed, before SetUp overwrites TZ. The value is copied into a
  // string because a later change of the environment may invalidate the pointer from getenv.
  std::optional<std::string> saved_ = getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
};

using Records = WithTimeZone;

TEST_F(Records, LocalTimeCarriesItsOffset) {
  EXPECT_EQ(localTimeText(kMidnightUtc), "2026-12-15T08:00:00+08:00");
  useZone("EST+5");
  // Five hours before midnight is 19:00 of the previous day, so the date has to move along with
  // the hour.
  EXPECT_EQ(localTimeText(kMidnightUtc), "2026-12-14T19:00:00-05:00");
  useZone("IST-5:30");
  // An offset with a half hour checks the minutes part, and the 59 added seconds must come
  // through: 00:00:59 plus 5:30 is 05:30:59.
  EXPECT_EQ(localTimeText(kMidnightUtc + 59), "2026-12-15T05:30:59+05:30");
  useZone("UTC0");
  EXPECT_EQ(localTimeText(kMidnightUtc), "2026-12-15T00:00:00+00:00");
}

TEST_F(Records, JsonLineHasTheMembersInOrderAsUtf8) {
  const std::string keyword = gbk("北京装修公司");
  CheckRecord record;
  record.engine = EngineKind::Pc;
  record.keyword = keyword;
  record.outcome = CheckOutcome::ranked;
  record.positions = {1, 3};
  record.attempts = 1;
  record.status = 200;
  record.checkedAt = kMidnightUtc;
  EXPECT_EQ(jsonRecord(record),
            "{\"engine\":\"pc\",\"keyword\":\"北京装修公司\",\"outcome\":\"ranked\",\"positions\":[1,3],"
            "\"attempts\":1,\"status\":200,\"reason\":\"\",\"checked_at\":\"2026-12-15T08:00:00+08:00\","
            "\"on_target\":false,\"hits\":[]}\n");

  // The record is reused with checkedAt unchanged. The reason is converted from code page 936 like
  // the keyword, and the quote, backslash and tab in the keyword must come out as JSON escapes.
  // Both keywords convert without loss, so no keyword_hex member appears.
  const std::string reason = gbk("连接超时");
  const std::string quoted = "say \"hi\"\\\t";
  record.engine = EngineKind::Mobile;
  record.keyword = quoted;
  record.outcome = CheckOutcome::failed;
  record.positions = {};
  record.attempts = 3;
  record.status = 0;
  record.reason = reason;
  EXPECT_EQ(
      jsonRecord(record),
      "{\"engine\":\"mobile\",\"keyword\":\"say \\\"hi\\\"\\\\\\t\",\"outcome\":\"failed\",\"positions\":[],"
      "\"attempts\":3,\"status\":0,\"reason\":\"连接超时\",\"checked_at\":\"2026-12-15T08:00:00+08:00\","
      "\"on_target\":false,\"hits\":[]}\n");
}

TEST_F(Records, KeywordThatIsNotCodePage936IsMarkedAndGivenInHex) {
  // A lone lead byte at the end, a byte no character starts with, and a valid character between.
  const std::string keyword = "a\xFF" + gbk("中") + "b\x81";
  // Each of the two bad bytes turns into one U+FFFD (EF BF BD). Decoding resumes right after the
  // 0xFF, which is why the character behind it survives.
  const Utf8Keyword utf8 = keywordAsUtf8(keyword);
  EXPECT_FALSE(utf8.valid);
  EXPECT_EQ(utf8.text, "a\xEF\xBF\xBD中b\xEF\xBF\xBD");
  EXPECT_TRUE(keywordAsUtf8(gbk("北京 seo")).valid);
  EXPECT_EQ(keywordAsUtf8(gbk("北京 seo")).text, "北京 seo");

  CheckRecord record;
  record.keyword = keyword;
  record.outcome = CheckOutcome::not_ranked;
  record.status = 200;
  record.checkedAt = kMidnightUtc;
  // The replacement marks lose the original bytes, so keyword_hex carries them: 61, ff, d6d0, 62,
  // 81. It is placed between checked_at and on_target and is left out for a valid keyword.
  EXPECT_EQ(jsonRecord(record),
            "{\"engine\":\"pc\",\"keyword\":\"a\xEF\xBF\xBD中b\xEF\xBF\xBD\",\"outcome\":\"not_ranked\","
            "\"positions\":[],\"attempts\":1,\"status\":200,\"reason\":\"\","
            "\"checked_at\":\"2026-12-15T08:00:00+08:00\",\"keyword_hex\":\"61ff" +
                std::string("d6d0") + "6281\",\"on_target\":false,\"hits\":[]}\n");
  // CSV keeps a fixed number of columns: the empty positions, reason and hits still take their
  // places, and the hex fills a column that stays empty for valid keywords.
  EXPECT_EQ(csvRecord(record),
            "pc,a\xEF\xBF\xBD中b\xEF\xBF\xBD,not_ranked,,1,200,,2026-12-15T08:00:00+08:00,61ffd6d06281,false,"
            "\r\n");
}

TEST_F(Records, CsvQuotesOnlyTheFieldsThatNeedIt) {
  // The file starts with the UTF-8 byte order mark. The literal is split after it because the "e"
  // of "engine" is a hex digit and would otherwise be read as part of the \xBF escape.
  EXPECT_EQ(
      csvHeader(),
      "\xEF\xBB\xBF"
      "engine,keyword,outcome,positions,attempts,status,reason,checked_at,keyword_hex,on_target,hits\r\n");
  // The comma, the quotes and the line break all call for a quoted field, and the inner quotes are
  // doubled. The break itself stays in the field, so one record can span two lines of the file.
  const std::string keyword = gbk("北京,\"装修\"") + "\r\nx";
  CheckRecord record;
  record.engine = EngineKind::Mobile;
  record.keyword = keyword;
  record.outcome = CheckOutcome::ranked;
  record.positions = {2, 5, 10};
  record.attempts = 2;
  record.status = 200;
  record.checkedAt = kMidnightUtc;
  EXPECT_EQ(
      csvRecord(record),
      "mobile,\"北京,\"\"装修\"\"\r\nx\",ranked,\"2,5,10\",2,200,,2026-12-15T08:00:00+08:00,,false,\r\n");
  // A single position has no comma and stays bare, whereas 2,5,10 above had to be quoted.
  record.positions = {7};
  record.keyword = "plain";
  EXPECT_EQ(csvRecord(record), "mobile,plain,ranked,7,2,200,,2026-12-15T08:00:00+08:00,,false,\r\n");
}

TEST_F(Records, TsvIsTheExportLineOfRankedKeywordsOnly) {
  const std::string keyword = gbk("石家庄 seo");
  CheckRecord record;
  record.keyword = keyword;
  record.outcome = CheckOutcome::ranked;
  record.positions = {1, 3};
  EXPECT_EQ(tsvRecord(record), keyword + "\t1,3\r\n");
  EXPECT_EQ(formatRecord(OutputFormat::tsv, record), keyword + "\t1,3\r\n");
  for (CheckOutcome other :
       {CheckOutcome::not_ranked, CheckOutcome::failed, CheckOutcome::blocked, CheckOutcome::unparsed}) {
    // Outcomes other than ranked give an empty string, without even a line end, so writing the
    // result adds nothing to an export.
    record.outcome = other;
    record.positions = {};
    EXPECT_EQ(tsvRecord(record), "") << outcomeName(other);
  }
}

// More positions than a result keeps in place: every format gives them all, in their order.
TEST_F(Records, ARankedRecordWithManyPositionsGivesThemAll) {
  CheckRecord record;
  record.keyword = "k";
  record.outcome = CheckOutcome::ranked;
  record.positions = {9, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12};
  record.status = 200;
  record.checkedAt = kMidnightUtc;
  // The 9 in front would expose a formatter that sorts. The same list stands in brackets in JSON,
  // in quotes in CSV and bare in TSV.
  const std::string text = "9,1,2,3,4,5,6,7,8,10,11,12";
  EXPECT_NE(jsonRecord(record).find("\"positions\":[" + text + "],"), std::string::npos)
      << jsonRecord(record);
  EXPECT_EQ(csvRecord(record), "pc,k,ranked,\"" + text + "\",1,200,,2026-12-15T08:00:00+08:00,,false,\r\n");
  EXPECT_EQ(tsvRecord(record), "k\t" + text + "\r\n");
}

// A ranked record's hits: every part in JSON, and in CSV one line each whose title is all after the third
// "|", the field quoted as any other. The export line keeps its bytes.
TEST_F(Records, HitsAndOnTargetFollowTheExistingMembers) {
  const Hit hits[] = {
      {.position = 3, .page = 1, .pagePosition = 3, .url = "https://a.cn/x?a=1|2", .title = "A|B, \"C\""},
      {.position = 13, .page = 2, .pagePosition = 3, .url = "", .title = ""}};
  CheckRecord record;
  record.keyword = "k";
  record.outcome = CheckOutcome::ranked;
  record.positions = {3, 13};
  record.status = 200;
  record.checkedAt = kMidnightUtc;
  record.hits = hits;
  record.onTarget = true;
  EXPECT_EQ(jsonRecord(record),
            "{\"engine\":\"pc\",\"keyword\":\"k\",\"outcome\":\"ranked\",\"positions\":[3,13],\"attempts\":1,"
            "\"status\":200,\"reason\":\"\",\"checked_at\":\"2026-12-15T08:00:00+08:00\",\"on_target\":true,"
            "\"hits\":[{\"position\":3,\"page\":1,\"page_position\":3,\"url\":\"https://a.cn/x?a=1|2\","
            "\"title\":\"A|B, \\\"C\\\"\"},{\"position\":13,\"page\":2,\"page_position\":3,\"url\":\"\","
            "\"title\":\"\"}]}\n");
  // A hit is position|page-place|url|title. The "|" inside the URL is written as %7C so that the
  // first three bars always separate parts, while the one in the title can stay. Hits are divided
  // by a lone \n inside the quoted field; the record ends with \r\n.
  EXPECT_EQ(csvRecord(record),
            "pc,k,ranked,\"3,13\",1,200,,2026-12-15T08:00:00+08:00,,true,"
            "\"3|1-3|https://a.cn/x?a=1%7C2|A|B, \"\"C\"\"\n13|2-3||\"\r\n");
  EXPECT_EQ(tsvRecord(record), "k\t3,13\r\n");

  // A title cut from a broken page may hold bytes that are not UTF-8: the record is still written.
  const Hit broken[] = {{.position = 1, .page = 1, .pagePosition = 1, .url = "", .title = "ab\xE4\xB8"}};
  // E4 B8 are the first two bytes of a three-byte UTF-8 character. The check ends after the first
  // replacement mark, so it leaves open how many follow.
  record.hits = broken;
  EXPECT_NE(jsonRecord(record).find("\"title\":\"ab\xEF\xBF\xBD"), std::string::npos) << jsonRecord(record);
}

}  // namespace
}  // namespace zv::cli
