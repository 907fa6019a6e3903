// zelvoran-check --notify against the devserver's chat robots: every kind told after a run, a bad secret
// and a failing target reported on standard error with the run's exit status kept, and --notify-on.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/devserver_process.h"
#include "support/http_get.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using Json = nlohmann::json;
// Runs the zelvoran-check executable with --notify against chat robots that a local devserver
// plays, then looks at what the robots logged, at standard error and at the exit status. The
// fixture prepares the robots' credentials, a three-keyword list and the server; a test writes its
// target file and passes extra options to check(). The server's log and the program's data
// directory live as long as the fixture, so within one test message counts add up and a later run
// can be affected by an earlier one.
const char* const kCompanyUtf8 = "杭州ABC网络科技有限公司";

class NotifyCommand : public ::testing::Test {
 protected:
  NotifyCommand() {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the server is started with its path.
    std::ofstream(dir_.file("robots.json")) << R"({"wecom":{"key":"WECOMKEY31"},
      "dingtalk":{"token":"DINGTOKEN32","secret":"DINGSECRET33"},
      "feishu":{"token":"FEISHUTOKEN34","secret":"FEISHUSECRET35"}})";
    test::DevserverOptions options;
    options.company = kCompanyUtf8;
    options.extraArgs = {"--robots", dir_.file("robots.json")};
    server_ = std::make_unique<test::DevserverProcess>(options);
    // GBK text with CRLF endings, opened in binary so the bytes land as written. Its three lines
    // are the keyword count that the messages are checked for.
    std::ofstream(dir_.file("list.txt"), std::ios::binary) << gbk("北京网站建设") << "\r\n"
                                                           << gbk("上海网站优化") << "\r\n"
                                                           << gbk("深圳网络推广") << "\r\n";
  }

  std::string origin() const { return server_->reportOrigin(); }

  std::string writeTargets(const std::string& text) {
    const std::string path = dir_.file("notify.txt");
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The caller's arguments go between the fixed options and the list file, which stays last. Each
  // call uses the same list, company and data directory, so two runs in one test differ just by
  // what the caller passes.
  test::ChildResult check(std::vector<std::string> arguments) {
    test::ChildOptions options;
    options.arguments = {ZELVORAN_CHECK_PATH, "-e", "pc", "-c", kCompanyUtf8, "-q"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.arguments.push_back(dir_.file("list.txt"));
    options.environment = {{"ZELVORAN_REPORT_ORIGIN", origin()},
                           {"ZELVORAN_PC_SEARCH_HOST", server_->searchHost()},
                           {"ZELVORAN_MOBILE_SEARCH_HOST", server_->searchHost()},
                           {"ZELVORAN_CA_FILE", server_->caFile()},
                           {"ZELVORAN_DATA_DIR", dir_.file("data")},
                           {"ZELVORAN_NOTIFY", ""},
                           {"ZELVORAN_PROXIES", ""},
                           {"ZELVORAN_RETRIES", ""},
                           {"ZELVORAN_TARGET", ""},
                           {"ZELVORAN_PAGES", ""}};
    return test::runChild(options);
  }

  // Fetches the whole log anew on each call, so a size compared after two runs covers both. An
  // answer that is not JSON makes parse throw and fails the test.
  Json received() const { return Json::parse(test::httpGetBody(origin() + "/robots/received")); }

  // Sets how one robot answers from now on, until the next call. Both values enter the query
  // unescaped, so they must be plain URL characters. The ASSERT needs a void function and returns
  // from this helper alone; the calling test goes on after a failure.
  void answerWith(const std::string& robot, const std::string& answer) const {
    HttpRequest request;
    request.url = origin() + "/robots/answer?robot=" + robot + "&answer=" + answer;
    request.verb = "POST";
    ASSERT_EQ(systemInternet().perform(request).status, 200);
  }

  // Declared before server_, so it is destroyed after it: the server goes first, while its files
  // still exist.
  test::TempDir dir_;
  std::unique_ptr<test::DevserverProcess> server_;
};

TEST_F(NotifyCommand, EveryRobotIsToldAndABadSecretIsALineOnStandardError) {
  // Each line holds a kind, an address and, for a signed robot, a secret after a space. The Feishu
  // token matches robots.json but the secret does not, so that one target must be refused while
  // the other three succeed.
  const std::string targets = writeTargets(
      "# the team\n"
      "wecom " +
      origin() +
      "/cgi-bin/webhook/send?key=WECOMKEY31\n"
      "dingtalk " +
      origin() +
      "/robot/send?access_token=DINGTOKEN32 DINGSECRET33\n"
      "feishu " +
      origin() +
      "/open-apis/bot/v2/hook/FEISHUTOKEN34 WRONGSECRET36\n"
      "webhook " +
      origin() + "/webhook\n");
  const test::ChildResult run = check({"--notify", targets, "--notify-on", "always"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;

  const Json got = received();
  // Four, not three: the robot logs the badly signed Feishu message as well as refusing it.
  ASSERT_EQ(got.size(), 4u) << got.dump();
  // Keyed by robot so that the order of arrival does not matter. If one kind came twice and
  // another not at all, the missing one would read as null and fail its code check below.
  std::map<std::string, Json> byRobot;
  for (const Json& entry : got) byRobot[entry["robot"]] = entry;
  EXPECT_EQ(byRobot["wecom"]["code"], 0);
  EXPECT_EQ(byRobot["dingtalk"]["code"], 0);  // signed with the right secret, checked by the robot
  EXPECT_EQ(byRobot["feishu"]["code"], 19021);
  EXPECT_EQ(byRobot["webhook"]["code"], 200);
  const std::string content = byRobot["wecom"]["body"]["markdown"]["content"];
  EXPECT_NE(content.find(kCompanyUtf8), std::string::npos) << content;
  EXPECT_NE(content.find("关键词 3 个"), std::string::npos) << content;
  EXPECT_EQ(byRobot["webhook"]["body"]["keywords"], 3);
  EXPECT_EQ(byRobot["webhook"]["body"]["company"], kCompanyUtf8);

  // The refused Feishu message is one line, naming the target without its token or secret.
  EXPECT_NE(run.err.find("通知未送达：feishu " + origin() + "/open-apis/bot/v2/hook/***（加签）"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("code 19021"), std::string::npos) << run.err;
  // Covers the targets that succeeded too: no token or secret from the target file may show up in
  // the error output.
  for (const char* secret : {"WECOMKEY31", "DINGTOKEN32", "DINGSECRET33", "FEISHUTOKEN34", "WRONGSECRET36"})
    EXPECT_EQ(run.err.find(secret), std::string::npos) << secret << " in " << run.err;
}

TEST_F(NotifyCommand, AFailingTargetIsTriedThreeTimesAndTheRunKeepsItsStatus) {
  answerWith("webhook", "500");
  const std::string targets = writeTargets("webhook " + origin() + "/webhook\n");
  const test::ChildResult first = check({"--notify", targets});
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_NE(first.err.find("试了 3 次"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("HTTP 500"), std::string::npos) << first.err;
  // One target tried three times gives three entries, since the robot logs a message even when it
  // answers 500.
  EXPECT_EQ(received().size(), 3u);

  // The same list again with nothing moved: under the default (changes) nobody is told; always tells.
  answerWith("webhook", "ok");
  // The webhook would now accept a message, so a count that stays at 3 means nothing was sent, not
  // that sending failed.
  const test::ChildResult same = check({"--notify", targets});
  EXPECT_EQ(same.exitStatus, 0) << same.err;
  EXPECT_EQ(received().size(), 3u);
  const test::ChildResult always = check({"--notify", targets, "--notify-on", "always"});
  EXPECT_EQ(always.exitStatus, 0) << always.err;
  ASSERT_EQ(received().size(), 4u);
  // Entries 0 to 2 are the failed tries of the first run, so index 3 is the message sent under
  // "always".
  EXPECT_EQ(received()[3]["code"], 200);
}

TEST_F(NotifyCommand, ABadTargetFileIsToldAndTheRunStillRuns) {
  const std::string targets = writeTargets(
      "slack https://hooks.example.com/x\n"
      "wecom http://qyapi.example.com/cgi-bin/webhook/send?key=LEAK37\n");
  const test::ChildResult run = check({"--notify", targets, "--notify-on", "always"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("第1行无法使用"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("第2行无法使用：地址必须是 https"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("LEAK37"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("\"outcome\""), std::string::npos);  // the records were written

  // Unlike an unusable line in the target file, which leaves the status at 0, these option errors
  // end the program with 1: --notify together with --no-journal, and an unknown word for
  // --notify-on.
  const test::ChildResult refused = check({"--notify", targets, "--no-journal"});
  EXPECT_EQ(refused.exitStatus, 1);
  const test::ChildResult badWhen = check({"--notify-on", "sometimes"});
  EXPECT_EQ(badWhen.exitStatus, 1);
}

}  // namespace
}  // namespace zv
