/*
 * Checks the JSON that buildReportText makes from the rows an AppState holds, converting its GBK
 * text to UTF-8 before looking at it. The fixture points the settings at test hosts, addRow
 * records rows for one engine, and each test passes its own clock so that the time text is known.
 * Some tests compare the whole text, while others parse it, which also shows that odd keyword
 * bytes leave it valid JSON. The settings are reached through free functions, so the fixture saves
 * them before each test and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "results/upload_report.h"
#include "state/app_state.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// Month and day have one digit, so the expected "3月5日" also shows that the date is written without
// leading zeros.
DateTime at(int hour, int minute, int second) {
  return DateTime{2021, 3, 5, hour, minute, second, 0};
}

class ReportText : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings();
    Settings s = saved_;
    // Only the PC host has a port, so the expected links show both that the port is kept and which
    // engine's host was used.
    s.pcSearchHost = "pc.test:8443";
    s.mobileSearchHost = "m.test";
    useSettings(s);
    // element() has this number written into its text, so the two must change together.
    state_.adminId = 12;
  }
  void TearDown() override { useSettings(saved_); }

  void addRow(EngineKind engine, const std::string& keyword, const BlockPositions& positions) {
    state_.run(engine).recordHit(keyword, positions);
  }

  std::string report(EngineKind engine, Clock clock) { return buildReportText(state_, engine, clock); }

  AppState state_;
  Settings saved_;
};

// The fixed members of one element, in UTF-8, around the varying ones.
std::string element(const std::string& keyword, const std::string& engineName, const std::string& positions,
                    const std::string& snapshot, const std::string& time) {
  // The arguments are pasted in unescaped, so a keyword that needs JSON escapes can't be passed
  // here as it is.
  return "{\"adminid\":12,\"baobiaoid\":\"\",\"keyword\":\"" + keyword + "\",\"sousuo\":\"" + engineName +
         "\",\"paiming\":\"" + positions + "\",\"kuaizhao\":\"" + snapshot +
         "\",\"yuming\":\"\",\"kehu\":\"\",\"dailishang\":\"\",\"shijian\":\"" + time +
         "\",\"page\":\"\",\"title\":\"无\",\"url\":\"\"}";
}

TEST_F(ReportText, PcListGivesRowElementsThenTheClosingElement) {
  addRow(EngineKind::Pc, gbk("北京 seo"), {1, 3});
  addRow(EngineKind::Pc, gbk("石家庄"), {2});
  // The last row's link is the bare http host without a query. The first row's link escapes the
  // keyword's UTF-8 bytes (北 is E5 8C 97), although the row holds it in GBK.
  const std::string expected =
      "{\"baobiao\":[" +
      element("北京 seo", "百度pc", "1,3", "https://pc.test:8443/s?wd=%E5%8C%97%E4%BA%AC%20seo",
              "2021年3月5日9时7分3秒") +
      "," + element("石家庄", "百度pc", "2", "http://pc.test:8443", "2021年3月5日9时7分3秒") + "]}";
  EXPECT_EQ(gbkToUtf8(report(EngineKind::Pc, [] { return at(9, 7, 3); })), expected);
}

TEST_F(ReportText, MobileListUsesTheMobileHostAndWordParameter) {
  // This row must not show up in the mobile list.
  addRow(EngineKind::Pc, "pc only", {1});
  addRow(EngineKind::Mobile, "a b", {4});
  addRow(EngineKind::Mobile, "c", {5});
  addRow(EngineKind::Mobile, "d", {6});
  const std::string time = "2021年3月5日";
  const std::string expected = "{\"baobiao\":[" +
                               element("a b", "百度手机", "4", "https://m.test/s?word=a%20b", time) + "," +
                               element("c", "百度手机", "5", "https://m.test/s?word=c", time) + "," +
                               element("d", "百度手机", "6", "http://m.test", time) + "]}";
  EXPECT_EQ(gbkToUtf8(report(EngineKind::Mobile, [] { return at(0, 0, 0); })), expected);
}

TEST_F(ReportText, EmptyListGivesOneEmptyClosingElement) {
  const std::string expected =
      "{\"baobiao\":[" + element("", "百度pc", "", "http://pc.test:8443", "2021年3月5日9时") + "]}";
  EXPECT_EQ(gbkToUtf8(report(EngineKind::Pc, [] { return at(9, 0, 0); })), expected);
}

// In GBK the second byte of 乗 has the value of a backslash, so escaping byte by byte would double
// it and spoil the character.
TEST_F(ReportText, KeywordIsEscapedAsAJsonString) {
  addRow(EngineKind::Pc, gbk("a\"b\\c\t乗"), {1});
  const std::string text = gbkToUtf8(report(EngineKind::Pc, [] { return at(9, 0, 0); }));
  EXPECT_NE(text.find("\"keyword\":\"a\\\"b\\\\c\\t乗\""), std::string::npos) << text;
}

TEST_F(ReportText, StrayBytesInAKeywordKeepTheReportValid) {
  // A lone lead byte before a quote or a newline, and 中" saved as UTF-8.
  const std::string keywords[] = {"a\xb3\"b", "a\xb3\nb", "\xe4\xb8\xad\""};
  for (const std::string& keyword : keywords) addRow(EngineKind::Pc, keyword, {1});
  const std::string text = gbkToUtf8(report(EngineKind::Pc, [] { return at(9, 0, 0); }));
  // With false as its last argument parse returns a discarded value instead of throwing, so a
  // failure can print the text.
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << text;
  ASSERT_EQ(parsed["baobiao"].size(), 3u);
  EXPECT_EQ(parsed["baobiao"][0]["keyword"], "a?\"b");
  EXPECT_EQ(parsed["baobiao"][1]["keyword"], "a?\nb");
  EXPECT_EQ(parsed["baobiao"][2]["keyword"], gbkToUtf8("\xe4\xb8") + "?\"");
}

// For keywords of any bytes the report is valid JSON, and each keyword and positions member reads back as
// the cell's text, every byte that is no character standing as one "?".
TEST_F(ReportText, RowsOfAnyBytesGiveValidJsonThatReadsBackAsTheCells) {
  // The fixed seed repeats the same engine sequence in each run, so a failing round can be run
  // again.
  std::mt19937 random(20240611);
  // Bytes that make escaping go wrong, drawn as often as all the others together.
  const unsigned char awkward[] = {'"',  '\\', '\n', '\r', '\t', 0x01, 0x1f, 0x7f, 0x80,
                                   0x81, 0xa1, 0xb3, 0xd5, 0xe4, 0xfe, 0xff, 0x40, 0x5c};
  auto randomText = [&] {
    std::string text(std::uniform_int_distribution<std::size_t>(0, 12)(random), ' ');
    for (char& c : text) {
      c = static_cast<char>(random() % 2 ? awkward[random() % sizeof awkward]
                                         : std::uniform_int_distribution<int>(1, 255)(random));
    }
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // A new state for each round keeps the rows of earlier rounds out of the size check.
    AppState state;
    state.adminId = state_.adminId;
    const EngineKind engine = round % 2 ? EngineKind::Pc : EngineKind::Mobile;
    // At least one row is needed: an empty list still gives one element, and the sizes would
    // differ.
    std::vector<std::pair<std::string, std::string>> rows(1 + random() % 4);
    for (auto& [keyword, positions] : rows) {
      keyword = randomText();
      BlockPositions numbers;
      for (std::size_t n = random() % 4; n > 0; --n) numbers.push_back(std::int32_t(random() % 100 + 1));
      positions = positionsText(numbers);
      state.run(engine).recordHit(keyword, numbers);
    }
    const std::string text = gbkToUtf8(buildReportText(state, engine, [] { return at(9, 7, 3); }));
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    ASSERT_EQ(parsed["baobiao"].size(), rows.size()) << text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // This holds only while the escaping and gbkToUtf8 agree on which bytes are no character.
      EXPECT_EQ(parsed["baobiao"][i]["keyword"], gbkToUtf8(rows[i].first)) << text;
      EXPECT_EQ(parsed["baobiao"][i]["paiming"], gbkToUtf8(rows[i].second)) << text;
    }
  }
}

// Zero units are dropped from the end only: 9:07:00 loses its seconds and midnight its whole time,
// but 0:00:05 keeps "0时0分" before the seconds.
TEST_F(ReportText, TimeTextFollowsTheClockForEachElement) {
  const struct {
    DateTime when;
    const char* text;
  } cases[] = {
      {at(9, 7, 3), "2021年3月5日9时7分3秒"}, {at(9, 7, 0), "2021年3月5日9时7分"},
      {at(9, 0, 0), "2021年3月5日9时"},       {at(0, 0, 0), "2021年3月5日"},
      {at(0, 0, 5), "2021年3月5日0时0分5秒"},
  };
  addRow(EngineKind::Pc, "k1", {1});
  addRow(EngineKind::Pc, "k2", {1});
  for (const auto& c : cases) {
    const std::string text = gbkToUtf8(report(EngineKind::Pc, [&] { return c.when; }));
    // The closing quote matters: without it "9时7分" would also match a text that goes on with
    // seconds.
    EXPECT_NE(text.find(std::string("\"shijian\":\"") + c.text + "\""), std::string::npos) << text;
  }

  // Each element reads the clock anew.
  int reads = 0;
  // The read count becomes the second, so the two rows must show 1秒 and 2秒.
  const std::string text = gbkToUtf8(report(EngineKind::Pc, [&] { return at(10, 0, ++reads); }));
  EXPECT_EQ(reads, 2);
  EXPECT_NE(text.find("\"shijian\":\"2021年3月5日10时0分1秒\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"shijian\":\"2021年3月5日10时0分2秒\""), std::string::npos) << text;
}

}  // namespace
}  // namespace zv
