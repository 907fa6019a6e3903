/*
 * Exercises the login from the typed credentials to the account in the state: encoding the form,
 * reading the service's answer, and the windows and messages that follow. No network is involved:
 * the fixture gives login() a callback that notes the credentials and passes a hand-built
 * HttpResponse to readLoginAnswer(). The login runs on a background thread, so the tests wait for
 * it before they look at the state, the controls or the noted credentials.
 */
#include "setup/login.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/setup_handlers.h"
#include "state/background_threads.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// This is the encoding of HTML forms: a space becomes "+", and "~" is escaped although many URL
// encoders leave it alone. Hex digits are upper case.
TEST(FormEncode, KeepsTheUnreservedBytesAndEscapesEveryOtherByte) {
  const struct {
    // A std::string, because one case contains a zero byte and is built with an explicit length of
    // 3.
    std::string bytes;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"&=+%?/~!", "%26%3D%2B%25%3F%2F%7E%21"},
      {std::string("\0\x01\x7F", 3), "%00%01%7F"},
      {"\x80\xFF\xE5", "%80%FF%E5"},
  };
  for (const auto& c : cases) EXPECT_EQ(formEncode(c.bytes), c.encoded) << c.bytes;
}

TEST(LoginRequestBody, SendsTheUserNameAsUtf8AndThePasswordBytesAsTyped) {
  // The name is held in code page 936 and converted first: its two characters become 3 UTF-8 bytes
  // each, hence six escapes.
  EXPECT_EQ(loginRequestBody(gbk("张三"), "abc123XYZ"), "username=%E5%BC%A0%E4%B8%89&password=abc123XYZ");
  // The password is not converted: its code page 936 bytes are encoded as they are.
  EXPECT_EQ(loginRequestBody("a b", gbk("张")), "username=a+b&password=%D5%C5");
}

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bindSetupHandlers(controls, state);
    controls.loadWindow(WindowId::Login, false);
    // The fields are filled here, so each test starts with a login that is ready to send.
    controls.typeText(WindowId::Login, gbk("编辑框_用户名"), gbk("张三"));
    controls.typeText(WindowId::Login, gbk("编辑框_密码"), "secret 1");
  }

  // Logs in with `response` as the service's reply and waits for the login to finish.
  void loginGetting(const HttpResponse& response) {
    // Takes the place of the request. It appends to `sent` on the login's thread, and the wait
    // below makes it right for the test to read that vector afterwards.
    login(controls, state, [this, response](const LoginCredentials& credentials) {
      sent.push_back(credentials);
      return readLoginAnswer(response);
    });
    backgroundThreads().waitAll();
  }
  // An answer of the service with `body` and `status`.
  void loginAnswering(const Bytes& body, int status = 200) { loginGetting(answer(body, status)); }

  static HttpResponse answer(const Bytes& body, int status = 200) {
    HttpResponse response;
    // The status is not assigned but parsed from a status line, the way a real header block sets
    // it. The reason text "X" carries no meaning.
    response.addHeaderLines("HTTP/1.1 " + std::to_string(status) + " X\r\n\r\n");
    response.body = body;
    return response;
  }
  // An answer of status 200 that broke off with `error`.
  static HttpResponse cutAnswer(const Bytes& body, TransferError error) {
    // The status stays 200, so only the transfer error tells this answer from a complete one.
    HttpResponse response = answer(body);
    response.error = error;
    return response;
  }
  // A request that got no answer at all.
  static HttpResponse noAnswer(TransferError error) {
    // Without header lines the status keeps its initial value, which the tests expect to be 0.
    HttpResponse response;
    response.error = error;
    return response;
  }

  // Logged in means that the LoginWindow is hidden and the KeywordWindow both exists and is
  // visible.
  bool loggedIn() {
    return !controls.windowVisible(WindowId::Login) && controls.windowExists(WindowId::Keyword) &&
           controls.windowVisible(WindowId::Keyword);
  }

  MemoryControls controls;
  AppState state;
  std::vector<LoginCredentials> sent;
};

TEST_F(LoginTest, SendsTheTypedCredentials) {
  // The empty answer makes this login fail, which does not matter here: only what was sent is
  // checked.
  loginAnswering("");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].userName, gbk("张三"));
  EXPECT_EQ(sent[0].password, "secret 1");
  EXPECT_EQ(loginRequestBody(sent[0].userName, sent[0].password),
            "username=%E5%BC%A0%E4%B8%89&password=secret+1");
}

// The service answers in UTF-8, while the state holds code page 936. Fields the login does not
// use, such as "other", are ignored.
TEST_F(LoginTest, TakesOverTheAccountFromASuccessfulAnswer) {
  loginAnswering(gbkToUtf8(gbk(R"({"admin_id":7,"keywords":{"keyword":"a,b,","ciwei":"x,,y"},)"
                               R"("company":"朝阳装修公司","other":[1,2]})")));
  EXPECT_TRUE(controls.messages().empty());
  EXPECT_EQ(state.adminId, 7);
  // The lists are split at commas: the comma at the end of "a,b," adds no empty entry, but the gap
  // in "x,,y" stays as one.
  EXPECT_EQ(state.mainWords, (TextList{"a", "b"}));
  EXPECT_EQ(state.suffixes, (TextList{"x", "", "y"}));
  EXPECT_EQ(state.companyName, gbk("朝阳装修公司"));
  EXPECT_TRUE(loggedIn());
  EXPECT_TRUE(controls.windowExists(WindowId::Login)) << "the LoginWindow is hidden, not destroyed";
  EXPECT_FALSE(loginInProgress());
}

// The id may also come as a string: "12" is read as 12. Missing words and a missing company clear
// the old values instead of leaving those of an earlier account.
TEST_F(LoginTest, SucceedsWithoutWordsOrCompany) {
  state.mainWords = {"old"};
  state.companyName = "old";
  loginAnswering(R"({"admin_id":"12"})");
  EXPECT_EQ(state.adminId, 12);
  EXPECT_TRUE(state.mainWords.empty());
  EXPECT_TRUE(state.suffixes.empty());
  EXPECT_EQ(state.companyName, "");
  EXPECT_TRUE(loggedIn());
}

TEST_F(LoginTest, ReadsTheAnswerOnlyUpToItsFirstZeroByte) {
  // Text after the zero byte would make the JSON invalid if it were parsed too.
  loginAnswering(R"({"admin_id":5,"company":"c"})" + std::string(1, '\0') + "trailing garbage");
  EXPECT_EQ(state.adminId, 5);
  EXPECT_EQ(state.companyName, "c");
  EXPECT_TRUE(loggedIn());
}

TEST_F(LoginTest, FailedAnswersShowAMessageAndKeepTheAccount) {
  // A complete answer of status 200 without a positive id counts as wrong credentials. Any other
  // status here, or a transfer error, counts as no connection, even if the body holds a valid id
  // such as 5.
  const struct {
    HttpResponse answer;
    const char* message;
    std::int32_t adminId;
  } cases[] = {
      {answer(R"({"admin_id":0,"company":"c"})"), "用户名或密码错误", 0},
      {answer(R"({"admin_id":-3})"), "用户名或密码错误", -3},
      {answer(R"({"company":"c","keywords":{"keyword":"a"}})"), "用户名或密码错误", 0},
      {answer(std::string(1, '\0') + R"({"admin_id":5})"), "用户名或密码错误", 0},
      // The service answered, with nothing: its word on the credentials.
      {answer(""), "用户名或密码错误", 0},
      // An error page or a cut answer is no word on the credentials.
      {answer("<html>500 Internal Server Error</html>", 500), "无法连接服务器", 0},
      {answer("", 404), "无法连接服务器", 0},
      {answer(R"({"admin_id":5})", 503), "无法连接服务器", 0},
      {cutAnswer(R"({"admin_id":5,"company":"c"})", TransferError::Truncated), "无法连接服务器", 0},
      {cutAnswer(R"({"admin_id":5})", TransferError::TimedOut), "无法连接服务器", 0},
      // No answer at all.
      {noAnswer(TransferError::Refused), "无法连接服务器", 0},
      {noAnswer(TransferError::TimedOut), "无法连接服务器", 0},
      {noAnswer(TransferError::Unreachable), "无法连接服务器", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer.status) + " " + c.answer.body);
    // A value no case expects, so the check below proves that the id was really written.
    state.adminId = 99;
    state.mainWords = {"kept"};
    state.companyName = "kept";
    controls.clearMessages();
    loginGetting(c.answer);
    EXPECT_EQ(controls.messages(), std::vector<std::string>{gbk(c.message)});
    // The id is overwritten by a failed login as well: 99 becomes -3 if the service sent -3, and 0
    // if it sent none or was not heard. The words and the company keep their values.
    EXPECT_EQ(state.adminId, c.adminId);
    EXPECT_EQ(state.mainWords, TextList{"kept"});
    EXPECT_EQ(state.companyName, "kept");
    EXPECT_TRUE(controls.windowVisible(WindowId::Login));
    EXPECT_FALSE(controls.windowExists(WindowId::Keyword));
  }
}

// The result names the failure and keeps the status and the transfer error for the command line.
TEST(ReadLoginAnswer, TellsNoAnswerFromARefusalAndKeepsStatusAndError) {
  HttpResponse refused;
  refused.addHeaderLines("HTTP/1.1 200 OK\r\n\r\n");
  refused.body = R"({"admin_id":-3})";
  HttpResponse errorPage;
  errorPage.addHeaderLines("HTTP/1.1 503 Busy\r\n\r\n");
  // Same body as the refusal, yet its result must carry id 0 and not -3: the body of a cut answer
  // is not used.
  HttpResponse cut = refused;
  cut.error = TransferError::Truncated;
  HttpResponse none;
  none.error = TransferError::Refused;
  const struct {
    // References are enough, since the four responses above outlive the table.
    const HttpResponse& answer;
    LoginFailure failure;
    int status;
    TransferError error;
    std::int32_t adminId;
  } cases[] = {
      {refused, LoginFailure::Refused, 200, TransferError::None, -3},
      {errorPage, LoginFailure::NoAnswer, 503, TransferError::None, 0},
      {cut, LoginFailure::NoAnswer, 200, TransferError::Truncated, 0},
      {none, LoginFailure::NoAnswer, 0, TransferError::Refused, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const LoginResult result = readLoginAnswer(c.answer);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_FALSE(result.accepted());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.adminId, c.adminId);
  }
  EXPECT_EQ(loginFailureText(LoginFailure::Refused), gbk("用户名或密码错误"));
  EXPECT_EQ(loginFailureText(LoginFailure::NoAnswer), gbk("无法连接服务器"));
}

TEST_F(LoginTest, APasswordCodePage936CannotWriteIsRefusedBeforeSending) {
  // The first two passwords hold characters that code page 936 lacks. The third has a real
  // question mark, which must pass and not be taken for a replaced character.
  const struct {
    const char* typed;
    bool sent;
  } cases[] = {{"pass\xF0\x9F\x98\x80", false}, {"\xE0\xB8\x81x", false}, {"密码?", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    controls.clearMessages();
    sent.clear();
    ASSERT_TRUE(controls.typeUtf8Text(WindowId::Login, gbk("编辑框_密码"), c.typed));
    // The answer refuses the login, so the password that is sent ends with one message too, and
    // the text tells the two outcomes apart.
    loginAnswering(R"({"admin_id":0})");
    EXPECT_EQ(sent.size(), c.sent ? 1u : 0u);
    EXPECT_EQ(controls.messages(),
              std::vector<std::string>{
                  gbk(c.sent ? "用户名或密码错误" : "密码含有GBK编码无法表示的字符，未发送登录请求")});
    // The refusal before sending must also end the login, or the next attempt would be ignored.
    EXPECT_FALSE(loginInProgress());
  }
}

TEST_F(LoginTest, ASecondClickWhileWaitingDoesNothing) {
  std::mutex mutex;
  std::condition_variable changed;
  bool requestArrived = false;
  bool answerReleased = false;
  int requests = 0;
  // The locals are captured by reference, so the test must reach waitAll() before it returns. That
  // is why the checks in between are EXPECT and not ASSERT, which would leave early.
  login(controls, state, [&](const LoginCredentials&) {
    std::unique_lock lock(mutex);
    ++requests;
    requestArrived = true;
    changed.notify_all();
    // Waiting gives up the mutex, so the test can take it to release the answer. The condition is
    // checked again after each wake-up, which covers spurious ones.
    changed.wait(lock, [&] { return answerReleased; });
    return readLoginAnswer(answer(R"({"admin_id":3})"));
  });
  {
    std::unique_lock lock(mutex);
    // Holds the test until the request is really under way, so the click below falls inside the
    // waiting time.
    changed.wait(lock, [&] { return requestArrived; });
  }
  EXPECT_TRUE(loginInProgress());
  // The button itself keeps working (and keeps its look); its click just starts nothing.
  EXPECT_TRUE(controls.click(WindowId::Login, gbk("超级按钮1")));
  {
    std::lock_guard lock(mutex);
    answerReleased = true;
    changed.notify_all();
  }
  backgroundThreads().waitAll();
  EXPECT_EQ(requests, 1);
  // The answer held back during the second click is still applied when it arrives.
  EXPECT_EQ(state.adminId, 3);
  EXPECT_FALSE(loginInProgress());
  EXPECT_TRUE(controls.messages().empty());
}

// The first answer is a refusal. Two noted requests show that a failed login no longer blocks the
// next one.
TEST_F(LoginTest, CanBeTriedAgainAfterAFailure) {
  loginAnswering("");
  loginAnswering(R"({"admin_id":1})");
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(loggedIn());
}

}  // namespace
}  // namespace zv
