// Report uploads against zelvoran-devserver: the report is stored as the service received it.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/result_handlers.h"
#include "platform/settings.h"
#include "results/result_rows.h"
#include "results/upload_report.h"
#include "setup/login.h"
#include "state/app_state.h"
#include "state/background_threads.h"
#include "support/devserver_process.h"
#include "support/http_get.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// The id the service gives the demo login. SetUpTestSuite asserts it, and the queries for stored
// reports filter by it.
constexpr int kDemoAdminId = 7;

DateTime at(int hour, int minute, int second) {
  return DateTime{2021, 3, 5, hour, minute, second, 0};
}

// One service process is shared by the whole suite, so reports stored by earlier tests are still
// there. Tests therefore look at the latest report or compare counts before and after, and do not
// rely on an absolute number. Controls and state are members, so they start fresh in each test.
class UploadToDevserver : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::DevserverProcess>();
    server_->applyToSettings();
    // The login leaves its session cookie in the shared cookie store; the uploads carry it.
    const LoginResult login = requestLogin({"demo", "zelvoran-demo"});
    ASSERT_EQ(login.adminId, kDemoAdminId) << login.status;
  }
  static void TearDownTestSuite() { server_.reset(); }

  // The login of SetUpTestSuite does not touch this state, so the account id is set by hand here.
  void SetUp() override {
    controls_.loadWindow(WindowId::Rank, false);
    state_.adminId = kDemoAdminId;
  }

  void addRow(EngineKind engine, const std::string& keyword, const BlockPositions& positions) {
    state_.run(engine).recordHit(keyword, positions);
  }

  // Uploads and waits for the answer; returns the messages shown.
  std::vector<std::string> upload(EngineKind engine, DateTime when = at(9, 7, 3)) {
    controls_.clearMessages();
    // The clock is passed in as a callable, which lets a test fix the time written into the
    // report.
    uploadReport(controls_, state_, engine, [when] { return when; });
    // The answer arrives on a background thread; read without this wait, the messages could still
    // be empty.
    backgroundThreads().waitAll();
    return controls_.messages();
  }

  // The elements of the account's latest stored report, as the service keeps them (UTF-8).
  static nlohmann::json latestReport() {
    const Bytes answer =
        test::httpGetBody(settings().reportServiceOrigin +
                          "/admin/baobiaoapi/reports?admin_id=" + std::to_string(kDemoAdminId));
    // With exceptions off, an answer that is no JSON becomes a discarded value. That is checked
    // before the value is indexed, and the caller then gets an empty array, so its size assertion
    // fails instead of the parse throwing.
    const auto stored = nlohmann::json::parse(answer, nullptr, false);
    if (stored.is_discarded() || stored["uploads"].empty()) return nlohmann::json::array();
    return stored["uploads"].back()["baobiao"];
  }
  static std::size_t storedReportCount() {
    const Bytes answer =
        test::httpGetBody(settings().reportServiceOrigin +
                          "/admin/baobiaoapi/reports?admin_id=" + std::to_string(kDemoAdminId));
    const auto stored = nlohmann::json::parse(answer, nullptr, false);
    return stored.is_discarded() ? 0 : stored["uploads"].size();
  }

  static std::unique_ptr<test::DevserverProcess> server_;
  MemoryControls controls_;
  AppState state_;
};

std::unique_ptr<test::DevserverProcess> UploadToDevserver::server_;

TEST_F(UploadToDevserver, MobileListOfThreeRowsIsStoredAsTwoRowElementsAndTheClosingElement) {
  // This test goes through the button, so the handlers must be bound before the click; the others
  // call uploadReport directly.
  bindResultHandlers(controls_, state_);
  addRow(EngineKind::Mobile, gbk("青岛 装修公司"), {1, 3});
  addRow(EngineKind::Mobile, gbk("装饰公司价格"), {2});
  addRow(EngineKind::Mobile, gbk("家装排名"), {10});
  // A row in the other panel's list. If the lists were mixed, the report would hold four elements
  // instead of three.
  addRow(EngineKind::Pc, "pc row", {1});

  controls_.clearMessages();
  ASSERT_TRUE(controls_.click(WindowId::Rank, gbk("超级按钮_手机上传")));
  backgroundThreads().waitAll();
  EXPECT_EQ(controls_.messages(), std::vector<std::string>{gbk("上传成功")});

  const nlohmann::json report = latestReport();
  ASSERT_EQ(report.size(), 3u) << report.dump();
  const std::string host = settings().mobileSearchHost;
  // Three rows give two row elements, and the closing element carries the third row. Row elements
  // link to a search for their keyword, percent-encoded as UTF-8 with the space as %20; the
  // closing element has just the host, with http instead of https.
  const struct {
    const char* keyword;
    const char* positions;
    std::string snapshot;
  } expected[] = {
      {"青岛 装修公司", "1,3",
       "https://" + host + "/s?word=%E9%9D%92%E5%B2%9B%20%E8%A3%85%E4%BF%AE%E5%85%AC%E5%8F%B8"},
      {"装饰公司价格", "2",
       "https://" + host + "/s?word=%E8%A3%85%E9%A5%B0%E5%85%AC%E5%8F%B8%E4%BB%B7%E6%A0%BC"},
      {"家装排名", "10", "http://" + host},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& element = report[i];
    EXPECT_EQ(element["adminid"], kDemoAdminId);
    EXPECT_EQ(element["keyword"], expected[i].keyword);
    EXPECT_EQ(element["sousuo"], "百度手机");
    EXPECT_EQ(element["paiming"], expected[i].positions);
    EXPECT_EQ(element["kuaizhao"], expected[i].snapshot);
    EXPECT_EQ(element["title"], "无");
    EXPECT_EQ(element["baobiaoid"], "");
    EXPECT_EQ(element["url"], "");
  }
}

TEST_F(UploadToDevserver, ShortListsGiveOnlyTheClosingElement) {
  // An empty list still posts one closing element, with empty keyword and positions.
  EXPECT_EQ(upload(EngineKind::Pc), std::vector<std::string>{gbk("上传成功")});
  // Without rows the closing element is still there, so the size is 1 and not 0.
  nlohmann::json report = latestReport();
  ASSERT_EQ(report.size(), 1u) << report.dump();
  EXPECT_EQ(report[0]["keyword"], "");
  EXPECT_EQ(report[0]["paiming"], "");
  EXPECT_EQ(report[0]["sousuo"], "百度pc");
  EXPECT_EQ(report[0]["kuaizhao"], "http://" + settings().pcSearchHost);

  // A single row also gives one element: it travels in the closing element, whose snapshot stays
  // the bare host although there is now a keyword.
  addRow(EngineKind::Pc, "seo", {4});
  EXPECT_EQ(upload(EngineKind::Pc), std::vector<std::string>{gbk("上传成功")});
  report = latestReport();
  ASSERT_EQ(report.size(), 1u) << report.dump();
  EXPECT_EQ(report[0]["keyword"], "seo");
  EXPECT_EQ(report[0]["paiming"], "4");
  EXPECT_EQ(report[0]["kuaizhao"], "http://" + settings().pcSearchHost);
}

TEST_F(UploadToDevserver, KeywordWithJsonSpecialsArrivesExactly) {
  // 乗 is 81 5C in code page 936: its second byte is a reverse solidus.
  const std::string keyword = "a\"b\\c\td 乗誠";
  // Two rows take the two routes through the report: this keyword goes into a row element, the
  // next one into the closing element, so the escaping is checked in both.
  addRow(EngineKind::Pc, gbk(keyword), {1});
  // In code page 936 this keyword is 81 5C 22: the byte that looks like a reverse solidus stands
  // right before a real quote. Escaping byte by byte would garble the character.
  addRow(EngineKind::Pc, gbk("乗\""), {2});
  EXPECT_EQ(upload(EngineKind::Pc), std::vector<std::string>{gbk("上传成功")});
  const nlohmann::json report = latestReport();
  ASSERT_EQ(report.size(), 2u) << report.dump();
  EXPECT_EQ(report[0]["keyword"], keyword);
  EXPECT_EQ(report[1]["keyword"], "乗\"");
}

// Zero parts are dropped from the end of the time: 9:07:00 loses its seconds, 9:00:00 also its
// minutes, and midnight leaves the date alone.
TEST_F(UploadToDevserver, TimeTextIsStoredAsTheClockGaveIt) {
  const struct {
    DateTime when;
    const char* text;
  } cases[] = {
      {at(9, 7, 3), "2021年3月5日9时7分3秒"},
      {at(9, 7, 0), "2021年3月5日9时7分"},
      {at(9, 0, 0), "2021年3月5日9时"},
      {at(0, 0, 0), "2021年3月5日"},
  };
  addRow(EngineKind::Pc, "k", {1});
  for (const auto& c : cases) {
    ASSERT_EQ(upload(EngineKind::Pc, c.when), std::vector<std::string>{gbk("上传成功")}) << c.text;
    const nlohmann::json report = latestReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["shijian"], c.text);
  }
}

TEST_F(UploadToDevserver, ServerDownShowsFailureAndKeepsTheList) {
  addRow(EngineKind::Mobile, "k1", {1});
  addRow(EngineKind::Mobile, "k2", {2});
  // Counted while the settings still name the running service.
  const std::size_t reportsBefore = storedReportCount();

  // A second process is started and stopped just to get an origin where nobody answers. The
  // suite's own service keeps running, so it can be asked afterwards whether a report reached it.
  test::DevserverProcess stopped;
  stopped.stop();
  Settings down = settings();
  down.reportServiceOrigin = stopped.reportOrigin();
  const Settings up = settings();
  useSettings(down);
  const auto messages = upload(EngineKind::Mobile);
  // Restored before the checks, because storedReportCount asks the origin in the current settings.
  useSettings(up);

  EXPECT_EQ(messages, std::vector<std::string>{gbk("上传失败")});
  EXPECT_EQ(storedReportCount(), reportsBefore);
  const ResultRows& rows = state_.mobileRun.results;
  // Rows and columns count from 0: row 1 is the second hit, with its keyword in column 0 and its
  // positions in column 1.
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_EQ(rows.cellText(1, 0), "k2");
  EXPECT_EQ(rows.cellText(1, 1), "2");
}

}  // namespace
}  // namespace zv
