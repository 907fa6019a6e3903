// The reporting service stand-in: login, report upload with its checks, reading stored reports.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/devserver_process.h"

namespace zv::test {
namespace {

// Exercises the report server over real HTTP: form login, JSON report upload and reading reports
// back. The fixture starts one server process for the whole suite, so uploads made by one test are
// still there for the next, and tests compare with a count taken beforehand or look at the newest
// entry. A test logs in first, carries the returned cookie by hand into upload and storedReports,
// and checks status and body. The restart test stands apart from the fixture because it starts and
// stops its own two servers on one data folder.
class ReportServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new DevserverProcess(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Each call gives a new client, so no cookie or connection carries over between requests. A
  // request is logged in only when the caller passes the cookie itself.
  static httplib::Client client() { return httplib::Client(server_->reportOrigin()); }

  // Logs in and returns the session cookie ("name=value"), empty when the login failed.
  static std::string login(const std::string& formBody, nlohmann::json* answer = nullptr) {
    auto result = client().Post("/admin/baobiaoapi/cxlogin", formBody, "application/x-www-form-urlencoded");
    EXPECT_TRUE(result);
    if (!result) return {};
    // With exceptions turned off, a body that is not JSON becomes a discarded value, so the
    // caller's comparison fails instead of the parse throwing.
    if (answer != nullptr) *answer = nlohmann::json::parse(result->body, nullptr, false);
    std::string cookie = result->get_header_value("Set-Cookie");
    // Keeps only the part before the attributes: "zv_session=ab; Path=/" becomes "zv_session=ab".
    // Without a semicolon find gives npos and the whole text stays, so a missing header gives the
    // empty string that stands for a failed login.
    return cookie.substr(0, cookie.find(';'));
  }

  // Builds one complete report row. Only adminid is a number, all other members are text even when
  // empty; the refusal cases start from such a row and spoil one thing at a time.
  static nlohmann::json element(int adminId, const std::string& keyword) {
    return {{"adminid", adminId}, {"baobiaoid", ""},
            {"keyword", keyword}, {"sousuo", "百度pc"},
            {"paiming", "1,3"},   {"kuaizhao", "https://127.0.0.1/s?wd=x"},
            {"yuming", ""},       {"kehu", ""},
            {"dailishang", ""},   {"shijian", "2021年3月5日9时7分3秒"},
            {"page", ""},         {"title", "无"},
            {"url", ""}};
  }

  // Posts a report body the way the client does: raw JSON labelled as a form body.
  static httplib::Result upload(const std::string& cookie, const std::string& body) {
    httplib::Headers headers;
    // An empty cookie sends no Cookie header at all, which is how the "no cookie" case differs
    // from one with an unknown session.
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return client().Post("/admin/baobiaoapi/add", headers, body, "application/x-www-form-urlencoded");
  }

  static nlohmann::json storedReports(const std::string& cookie, int adminId) {
    auto result = client().Get("/admin/baobiaoapi/reports?admin_id=" + std::to_string(adminId),
                               httplib::Headers{{"Cookie", cookie}});
    // A wrong status is recorded as a failure but does not stop the helper: the body is still
    // parsed, and a request without an answer gives a null value.
    EXPECT_TRUE(result && result->status == 200);
    return result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
  }

  static inline DevserverProcess* server_ = nullptr;
};

TEST_F(ReportServiceTest, RightLoginAnswersTheAccountAndSetsASessionCookie) {
  auto result = client().Post("/admin/baobiaoapi/cxlogin", "username=demo&password=zelvoran-demo",
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  auto answer = nlohmann::json::parse(result->body);
  EXPECT_EQ(answer["admin_id"], 7);
  EXPECT_EQ(answer["keywords"]["keyword"], "装修公司,装饰公司,家装");
  EXPECT_EQ(answer["keywords"]["ciwei"], "哪家好,价格,排名");
  EXPECT_EQ(answer["company"], "青岛海蓝装饰工程有限公司");
  std::string cookie = result->get_header_value("Set-Cookie");
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(cookie.rfind("zv_session=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("Path=/"), std::string::npos);
}

TEST_F(ReportServiceTest, UserNameIsFormEncodedUtf8) {
  nlohmann::json answer;
  // The escapes are two characters of three UTF-8 bytes each, so the account is found only if the
  // server undoes the percent encoding before it compares names.
  EXPECT_FALSE(login("username=%E5%BC%A0%E4%B8%89&password=zhangsan-test", &answer).empty());
  EXPECT_EQ(answer["admin_id"], 12);
  EXPECT_EQ(answer["company"], "杭州ABC网络科技有限公司");
}

TEST_F(ReportServiceTest, WrongLoginsAnswerAdminIdZeroWithoutCookie) {
  // The bodies cover a password one letter short, an empty one, an unknown user, a missing
  // password field, an empty body and a user name that differs only in letter case.
  for (const std::string body : {"username=demo&password=zelvoran-dem",
                                 "username=demo&password=", "username=nobody&password=zelvoran-demo",
                                 "username=demo", "", "username=Demo&password=zelvoran-demo"}) {
    SCOPED_TRACE(body);
    nlohmann::json answer;
    EXPECT_EQ(login(body, &answer), "");
    // The whole value is compared, so an answer that also carried a company or keywords would fail
    // here.
    EXPECT_EQ(answer, nlohmann::json({{"admin_id", 0}}));
  }
}

TEST_F(ReportServiceTest, AcceptedReportIsStoredAndReadBack) {
  std::string cookie = login("username=demo&password=zelvoran-demo");
  // The second keyword holds a quote and a backslash, so it comes back equal only if JSON escaping
  // survives both the form-labelled upload and the storage.
  nlohmann::json report = {{"baobiao", {element(7, "青岛装修公司"), element(7, "含\"引号\\的词")}}};
  report["baobiao"][1]["kuaizhao"] = "http://127.0.0.1:18443";
  auto result = upload(cookie, report.dump());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_NE(result->body.find("成功"), std::string::npos) << result->body;
  EXPECT_NE(result->body.find("2"), std::string::npos) << result->body;

  nlohmann::json stored = storedReports(cookie, 7);
  ASSERT_FALSE(stored["uploads"].empty());
  // Other tests may have uploaded to the shared server before, so only the newest entry, at the
  // end of the list, is compared.
  EXPECT_EQ(stored["uploads"].back()["baobiao"], report["baobiao"]);
}

TEST_F(ReportServiceTest, RefusedReportsSayWhyAndStoreNothing) {
  std::string cookie = login("username=demo&password=zelvoran-demo");
  std::string otherCookie = login("username=%E5%BC%A0%E4%B8%89&password=zhangsan-test");
  // Taken before the refused uploads, since earlier tests may have stored reports for this account
  // already.
  const size_t uploadsBefore = storedReports(cookie, 7)["uploads"].size();
  nlohmann::json good = {{"baobiao", {element(7, "青岛装修公司")}}};
  // The first row fits the account and only the second does not, so checking just the first row
  // would let this report through.
  nlohmann::json mismatched = {{"baobiao", {element(7, "a"), element(8, "b")}}};
  nlohmann::json missingMember = good;
  missingMember["baobiao"][0].erase("shijian");
  nlohmann::json adminIdAsText = good;
  adminIdAsText["baobiao"][0]["adminid"] = "7";
  struct Case {
    const char* name;
    std::string cookie;
    std::string body;
    int status;
    // Each row gives the expected status and a piece of text the refusal must contain. The
    // malformed body is cut after 40 bytes, just behind the comma that follows "baobiaoid", so its
    // object and list never close. The last row is a good report sent with the other account's
    // session, so it is the session that decides which adminid is accepted.
    const char* reason;
  } cases[] = {
      {"no cookie", "", good.dump(), 401, "未登录"},
      {"unknown session", "zv_session=0123", good.dump(), 401, "未登录"},
      {"malformed JSON", cookie, good.dump().substr(0, 40), 400, "JSON"},
      {"not UTF-8", cookie, "{\"baobiao\":[{\"keyword\":\"\xff\"}]}", 400, "JSON"},
      {"no baobiao", cookie, "{\"report\":[]}", 400, "baobiao"},
      {"empty list", cookie, "{\"baobiao\":[]}", 400, "没有内容"},
      {"missing member", cookie, missingMember.dump(), 400, "shijian"},
      {"adminid as text", cookie, adminIdAsText.dump(), 400, "adminid"},
      {"adminid of another account", cookie, mismatched.dump(), 403, "adminid"},
      {"other account's session", otherCookie, good.dump(), 403, "adminid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = upload(c.cookie, c.body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_NE(result->body.find("失败"), std::string::npos) << result->body;
    EXPECT_EQ(result->body.find("成功"), std::string::npos) << result->body;
    EXPECT_NE(result->body.find(c.reason), std::string::npos) << result->body;
  }
  // One comparison after the loop covers all cases: a single refused report that was stored anyway
  // would raise the count.
  EXPECT_EQ(storedReports(cookie, 7)["uploads"].size(), uploadsBefore);
}

TEST_F(ReportServiceTest, StoredReportsAreShownOnlyToTheirAccount) {
  std::string cookie = login("username=demo&password=zelvoran-demo");
  // Without a session the answer is 401; with a valid session asking for another account's id it
  // is 403.
  EXPECT_EQ(client().Get("/admin/baobiaoapi/reports?admin_id=7")->status, 401);
  EXPECT_EQ(
      client().Get("/admin/baobiaoapi/reports?admin_id=12", httplib::Headers{{"Cookie", cookie}})->status,
      403);
}

TEST(ReportServiceRestart, StoredReportsAndTheCaSurviveAStop) {
  std::string dataDir;
  // Logs in, uploads only when a report is given, and returns what the server has stored for
  // account 7. Passing nullptr therefore reads without changing anything, which the second
  // server's check relies on.
  auto logInAndUpload = [](DevserverProcess& server, const nlohmann::json* report) {
    httplib::Client client(server.reportOrigin());
    auto login = client.Post("/admin/baobiaoapi/cxlogin", "username=demo&password=zelvoran-demo",
                             "application/x-www-form-urlencoded");
    std::string cookie = login->get_header_value("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    if (report != nullptr) {
      EXPECT_EQ(client
                    .Post("/admin/baobiaoapi/add", httplib::Headers{{"Cookie", cookie}}, report->dump(),
                          "application/x-www-form-urlencoded")
                    ->status,
                200);
    }
    return nlohmann::json::parse(
        client.Get("/admin/baobiaoapi/reports?admin_id=7", httplib::Headers{{"Cookie", cookie}})->body);
  };
  TempDir shared;
  nlohmann::json report = {{"baobiao", nlohmann::json::array()}};
  // Fifty rows with keywords numbered 0 to 49 make the later comparison sensitive to lost and
  // reordered rows, as JSON arrays are equal only in the same order.
  for (int i = 0; i < 50; ++i) {
    report["baobiao"].push_back({{"adminid", 7},
                                 {"baobiaoid", ""},
                                 {"keyword", "词" + std::to_string(i)},
                                 {"sousuo", "百度手机"},
                                 {"paiming", "2"},
                                 {"kuaizhao", ""},
                                 {"yuming", ""},
                                 {"kehu", ""},
                                 {"dailishang", ""},
                                 {"shijian", ""},
                                 {"page", ""},
                                 {"title", "无"},
                                 {"url", ""}});
  }
  auto readFile = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string firstCa;
  {
    // The inner scope ends the first server before the second opens the same data folder. The
    // certificate is read while the first one runs, to be compared after the restart.
    DevserverProcess first({.extraArgs = {"--data-dir", shared.file("data")}});
    firstCa = readFile(first.caFile());
    logInAndUpload(first, &report);
    EXPECT_EQ(first.stop(), 0);
  }
  DevserverProcess second({.extraArgs = {"--data-dir", shared.file("data")}});
  EXPECT_EQ(second.caFile(), shared.file("data") + "/ca.pem");
  EXPECT_EQ(readFile(second.caFile()), firstCa);  // the CA that clients trust stays the same
  nlohmann::json stored = logInAndUpload(second, nullptr);
  // The folder was new and only the first server received an upload, so exactly one entry must be
  // there: none would mean it was lost, two that it was loaded twice.
  ASSERT_EQ(stored["uploads"].size(), 1u);
  EXPECT_EQ(stored["uploads"][0]["baobiao"], report["baobiao"]);
}

}  // namespace
}  // namespace zv::test
