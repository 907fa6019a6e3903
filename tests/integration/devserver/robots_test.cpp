// The chat robots' stand-ins: each checks a request as its service does and gives that service's answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>

#include "run/notify_messages.h"
#include "support/devserver_process.h"
#include "support/temp_dir.h"

namespace zv::test {
namespace {

using Json = nlohmann::json;

// Sends chat robot messages to one shared server process and compares the codes and texts it
// answers with. The fixture writes robots.json with the keys, secrets and a limit of three a
// minute, then starts the server on it. Helpers build the message bodies and sign them with the
// program's own signature functions, so those are tested against the server's checks too. One test
// walks through accepted and refused messages; the other covers the rate limit, answers forced
// through /robots/answer and the log under /robots/received.
class RobotsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    // The unnamed stream is closed at the end of this statement, so the file is complete on disk
    // before the server is started with its path.
    std::ofstream(folder_->file("robots.json")) << R"({"wecom":{"key":"K"},
      "dingtalk":{"token":"T","secret":"S"}, "feishu":{"token":"F","secret":"FS"}, "per_minute":3})";
    DevserverOptions options;
    options.extraArgs = {"--robots", folder_->file("robots.json")};
    server_ = new DevserverProcess(options);
  }
  static void TearDownTestSuite() {
    // The server goes first, so the folder with its settings file outlives the process that was
    // given it.
    delete server_;
    delete folder_;
  }

  static Json post(const std::string& target, const Json& body) {
    httplib::Client client(server_->reportOrigin());
    auto result = client.Post(target, body.dump(), "application/json");
    EXPECT_TRUE(result);
    if (!result) return {};
    // Text that is not JSON gives a discarded value instead of an exception at this point.
    return Json::parse(result->body, nullptr, false);
  }
  static long long nowMs() {
    // Uses the system clock, not the steady one, because the value is sent as a timestamp that the
    // server compares with its own time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // The time that is signed is the very one put in the query. The signature is percent-encoded,
  // since a character such as "+" or "=" has its own meaning in a query string.
  static std::string dingtalkTarget(long long ms, const std::string& secret) {
    return "/robot/send?access_token=T&timestamp=" + std::to_string(ms) +
           "&sign=" + httplib::detail::encode_query_param(dingtalkSignature(secret, ms));
  }
  static Json markdown(const std::string& text) {
    // Carries the text under both "content" and "text", so that one body serves both the
    // webhook/send and the robot/send addresses.
    return {{"msgtype", "markdown"}, {"markdown", {{"title", "t"}, {"content", text}, {"text", text}}}};
  }
  static Json feishu(long long seconds, const std::string& secret, const std::string& text) {
    return {{"msg_type", "text"},
            {"content", {{"text", text}}},
            {"timestamp", std::to_string(seconds)},
            {"sign", feishuSignature(secret, seconds)}};
  }

  static inline TempDir* folder_ = nullptr;
  static inline DevserverProcess* server_ = nullptr;
};

TEST_F(RobotsTest, EachRobotChecksItsKeySignatureAndSize) {
  const long long now = nowMs();
  struct Case {
    std::string target;
    Json body;
    const char* codeName;
    int code;
    const char* message;
  };
  // The stale messages are two hours old, 7200000 ms or 7200 s, but signed correctly for that old
  // time, so only their age can get them refused. The long texts test the size check with an
  // otherwise valid key or signature. Each robot accepts just one message in this list, below the
  // limit of three.
  const Case cases[] = {
      {"/cgi-bin/webhook/send?key=K", markdown("hello"), "errcode", 0, "ok"},
      {"/cgi-bin/webhook/send?key=wrong", markdown("hello"), "errcode", 93000, "invalid webhook url"},
      {"/cgi-bin/webhook/send?key=K", markdown(std::string(4097, 'x')), "errcode", 40058,
       "exceed max length"},
      {dingtalkTarget(now, "S"), markdown("hello"), "errcode", 0, "ok"},
      {dingtalkTarget(now, "other"), markdown("hello"), "errcode", 310000, "sign not match"},
      {dingtalkTarget(now - 2 * 3600 * 1000, "S"), markdown("hello"), "errcode", 310000, "invalid timestamp"},
      {"/robot/send?access_token=T", markdown("hello"), "errcode", 310000, "invalid timestamp"},
      {dingtalkTarget(now, "S"), markdown(std::string(20001, 'x')), "errcode", 460101, "too long"},
      {"/open-apis/bot/v2/hook/F", feishu(now / 1000, "FS", "hello"), "code", 0, "success"},
      {"/open-apis/bot/v2/hook/F", feishu(now / 1000, "wrong", "hello"), "code", 19021, "sign match fail"},
      {"/open-apis/bot/v2/hook/F", feishu(now / 1000 - 7200, "FS", "hello"), "code", 19021,
       "sign match fail"},
      {"/open-apis/bot/v2/hook/F", feishu(now / 1000, "FS", std::string(21000, 'x')), "code", 9499,
       "too large"},
  };
  for (const Case& c : cases) {
    const Json answer = post(c.target, c.body);
    // The default of -1 equals none of the expected codes, so an answer without the member fails
    // instead of passing for 0.
    EXPECT_EQ(answer.value(c.codeName, -1), c.code) << c.target << " " << answer.dump();
    // The std::string makes this compare the text and not two pointers. Answers with "code" keep
    // their message in "msg", those with "errcode" in "errmsg".
    const std::string said = answer.value(c.codeName == std::string("code") ? "msg" : "errmsg", "");
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
  }
}

TEST_F(RobotsTest, RateLimitsForcedAnswersAndWhatWasReceived) {
  httplib::Client client(server_->reportOrigin());
  // The robots take 3 messages a minute; refused ones do not count.
  EXPECT_EQ(post("/cgi-bin/webhook/send?key=wrong", markdown("x")).value("errcode", -1), 93000);
  std::vector<int> codes;
  for (int i = 0; i < 4; ++i)
    codes.push_back(post("/cgi-bin/webhook/send?key=K", markdown("again")).value("errcode", -1));
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 45009}));

  // The forced answer holds for two requests, so of the three that follow the first two get 500
  // and the third is answered normally.
  ASSERT_EQ(client.Post("/robots/answer?robot=webhook&answer=500&times=2", "", "text/plain")->status, 200);
  std::vector<int> statuses;
  for (int i = 0; i < 3; ++i) statuses.push_back(client.Post("/webhook", "{}", "application/json")->status);
  EXPECT_EQ(statuses, (std::vector<int>{500, 500, 200}));
  EXPECT_EQ(client.Post("/robots/answer?robot=teams&answer=500", "", "text/plain")->status, 400);

  const Json received = Json::parse(client.Get("/robots/received")->body);
  ASSERT_TRUE(received.is_array());
  // The newest message is the last one in the list: the third webhook post, logged with its 200
  // and its body as a JSON object.
  const Json& last = received.back();
  EXPECT_EQ(last["robot"], "webhook");
  EXPECT_EQ(last["code"], 200);
  EXPECT_EQ(last["body"], Json::object());
}

}  // namespace
}  // namespace zv::test
