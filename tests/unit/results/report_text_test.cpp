#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/settings.h"
#include "results/upload_report.h"
#include "support/text_codec.h"

namespace zv {
namespace {

DateTime at(int hour, int minute, int second) {
  return DateTime{2021, 3, 5, hour, minute, second, 0};
}

class ReportText : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings();
    Settings s = saved_;
    s.pcSearchHost = "pc.test:8443";
    s.mobileSearchHost = "m.test";
    useSettings(s);
    state_.adminId = 12;
  }
  void TearDown() override { useSettings(saved_); }

  void addRow(EngineKind engine, const std::string& keyword, const std::string& positions) {
    state_.run(engine).recordHit(keyword, positions);
  }

  std::string report(EngineKind engine, Clock clock) { return buildReportText(state_, engine, clock); }

  AppState state_;
  Settings saved_;
};

// The fixed members of one element, in UTF-8, around the varying ones.
std::string element(const std::string& keyword, const std::string& engineName, const std::string& positions,
                    const std::string& snapshot, const std::string& time) {
  return "{\"adminid\":12,\"baobiaoid\":\"\",\"keyword\":\"" + keyword + "\",\"sousuo\":\"" + engineName +
         "\",\"paiming\":\"" + positions + "\",\"kuaizhao\":\"" + snapshot +
         "\",\"yuming\":\"\",\"kehu\":\"\",\"dailishang\":\"\",\"shijian\":\"" + time +
         "\",\"page\":\"\",\"title\":\"无\",\"url\":\"\"}";
}

TEST_F(ReportText, PcListGivesRowElementsThenTheClosingElement) {
  addRow(EngineKind::Pc, gbk("北京 seo"), "1,3");
  addRow(EngineKind::Pc, gbk("石家庄"), "2");
  const std::string expected =
      "{\"baobiao\":[" +
      element("北京 seo", "百度pc", "1,3", "https://pc.test:8443/s?wd=%E5%8C%97%E4%BA%AC%20seo",
              "2021年3月5日9时7分3秒") +
      "," + element("石家庄", "百度pc", "2", "http://pc.test:8443", "2021年3月5日9时7分3秒") + "]}";
  EXPECT_EQ(gbkToUtf8(report(EngineKind::Pc, [] { return at(9, 7, 3); })), expected);
}

TEST_F(ReportText, MobileListUsesTheMobileHostAndWordParameter) {
  addRow(EngineKind::Pc, "pc only", "1");
  addRow(EngineKind::Mobile, "a b", "4");
  addRow(EngineKind::Mobile, "c", "5");
  addRow(EngineKind::Mobile, "d", "6");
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

TEST_F(ReportText, KeywordIsEscapedAsAJsonString) {
  addRow(EngineKind::Pc, gbk("a\"b\\c\t乗"), "1");
  const std::string text = gbkToUtf8(report(EngineKind::Pc, [] { return at(9, 0, 0); }));
  EXPECT_NE(text.find("\"keyword\":\"a\\\"b\\\\c\\t乗\""), std::string::npos) << text;
}

TEST_F(ReportText, TimeTextFollowsTheClockForEachElement) {
  const struct {
    DateTime when;
    const char* text;
  } cases[] = {
      {at(9, 7, 3), "2021年3月5日9时7分3秒"}, {at(9, 7, 0), "2021年3月5日9时7分"},
      {at(9, 0, 0), "2021年3月5日9时"},       {at(0, 0, 0), "2021年3月5日"},
      {at(0, 0, 5), "2021年3月5日0时0分5秒"},
  };
  addRow(EngineKind::Pc, "k1", "1");
  addRow(EngineKind::Pc, "k2", "1");
  for (const auto& c : cases) {
    const std::string text = gbkToUtf8(report(EngineKind::Pc, [&] { return c.when; }));
    EXPECT_NE(text.find(std::string("\"shijian\":\"") + c.text + "\""), std::string::npos) << text;
  }

  // Each element reads the clock anew.
  int reads = 0;
  const std::string text = gbkToUtf8(report(EngineKind::Pc, [&] { return at(10, 0, ++reads); }));
  EXPECT_EQ(reads, 2);
  EXPECT_NE(text.find("\"shijian\":\"2021年3月5日10时0分1秒\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"shijian\":\"2021年3月5日10时0分2秒\""), std::string::npos) << text;
}

}  // namespace
}  // namespace zv
