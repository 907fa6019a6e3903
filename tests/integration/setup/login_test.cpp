// The login against the local reporting service, through the real request path.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/setup_handlers.h"
#include "platform/internet.h"
#include "platform/settings.h"
#include "state/background_threads.h"
#include "support/devserver_process.h"
#include "support/memory_controls.h"
#include "support/recording_http_server.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// Each test starts its own service process, so one test can stop it without harming the next. The
// login is driven through the window's controls, from typed text to shown message.
class LoginAgainstDevserver : public ::testing::Test {
 protected:
  void SetUp() override {
    server.applyToSettings();
    bindSetupHandlers(controls, state);
    controls.loadWindow(WindowId::Login, false);
  }
  // Reads the settings afresh, which drops the origin of the service that ends with this test.
  void TearDown() override { useSettings(readSettings()); }

  // Takes text already in GBK, as the controls hold it. It returns once the background request is
  // done, so callers can check messages and state at once.
  void logIn(const std::string& userName, const std::string& password) {
    controls.typeText(WindowId::Login, gbk("编辑框_用户名"), userName);
    controls.typeText(WindowId::Login, gbk("编辑框_密码"), password);
    ASSERT_TRUE(controls.click(WindowId::Login, gbk("超级按钮1")));
    backgroundThreads().waitAll();
  }

  // Success shows in two windows: the login window is gone and the keyword window exists. A
  // refused login must leave the first one visible.
  bool loggedIn() {
    return !controls.windowVisible(WindowId::Login) && controls.windowExists(WindowId::Keyword);
  }

  test::DevserverProcess server;
  MemoryControls controls;
  AppState state;
};

TEST_F(LoginAgainstDevserver, TheDemoAccountFillsTheState) {
  logIn("demo", "zelvoran-demo");
  // A successful login shows no message; the checks below find its result in the state.
  EXPECT_TRUE(controls.messages().empty());
  EXPECT_EQ(state.adminId, 7);
  EXPECT_EQ(state.mainWords, (TextList{gbk("装修公司"), gbk("装饰公司"), gbk("家装")}));
  EXPECT_EQ(state.suffixes, (TextList{gbk("哪家好"), gbk("价格"), gbk("排名")}));
  EXPECT_EQ(state.companyName, gbk("青岛海蓝装饰工程有限公司"));
  EXPECT_TRUE(loggedIn());
}

TEST_F(LoginAgainstDevserver, AChineseUserNameReachesTheService) {
  // The name goes in as GBK and must reach the service in a form it can match. The id 12 differs
  // from the demo account's 7, so the right account was found.
  logIn(gbk("张三"), "zhangsan-test");
  EXPECT_TRUE(controls.messages().empty());
  EXPECT_EQ(state.adminId, 12);
  EXPECT_EQ(state.companyName, gbk("杭州ABC网络科技有限公司"));
  EXPECT_TRUE(loggedIn());
}

TEST_F(LoginAgainstDevserver, AWrongPasswordIsRefused) {
  logIn("demo", "wrong password");
  EXPECT_EQ(controls.messages(), std::vector<std::string>{gbk("用户名或密码错误")});
  // 0 is the id before a login; a refusal must leave it so.
  EXPECT_EQ(state.adminId, 0);
  EXPECT_FALSE(loggedIn());

  // The window stays usable: the right password then succeeds.
  controls.clearMessages();
  logIn("demo", "zelvoran-demo");
  EXPECT_TRUE(controls.messages().empty());
  EXPECT_TRUE(loggedIn());
}

TEST_F(LoginAgainstDevserver, AStoppedServiceCannotBeReached) {
  // The settings still name the stopped service's origin, so the login meets a port where nobody
  // answers.
  ASSERT_EQ(server.stop(), 0);
  logIn("demo", "zelvoran-demo");
  EXPECT_EQ(controls.messages(), std::vector<std::string>{gbk("无法连接服务器")});
  EXPECT_EQ(state.adminId, 0);
  EXPECT_FALSE(loggedIn());
}

// A service that answers, however emptily, has refused the credentials; one that cannot be reached, sends
// an error page or breaks off its answer has not.
TEST(LoginAgainstAnyServer, AnEmptyAnswerIsARefusalAnErrorOrNoAnswerIsNoConnection) {
  test::RecordingHttpServer service(test::RecordingHttpServer::Transport::Http);
  Settings custom = readSettings();
  custom.reportServiceOrigin = service.origin();
  useSettings(custom);
  MemoryControls controls;
  AppState state;
  bindSetupHandlers(controls, state);
  controls.loadWindow(WindowId::Login, false);
  // Clears the messages first, so the returned list belongs to this attempt alone. Nothing is
  // typed: the answers are scripted and do not depend on the credentials. The click is checked
  // with EXPECT because ASSERT cannot be used in a lambda that returns a value.
  const auto logIn = [&] {
    controls.clearMessages();
    EXPECT_TRUE(controls.click(WindowId::Login, gbk("超级按钮1")));
    backgroundThreads().waitAll();
    return controls.messages();
  };
  // The body is empty in all three cases, so the status alone decides between refused credentials
  // and no connection.
  const struct {
    int status;
    const char* message;
  } statuses[] = {{200, "用户名或密码错误"}, {500, "无法连接服务器"}, {404, "无法连接服务器"}};
  for (const auto& c : statuses) {
    SCOPED_TRACE(c.status);
    service.answer("/admin/baobiaoapi/cxlogin", test::ScriptedResponse::text("", c.status));
    EXPECT_EQ(logIn(), std::vector<std::string>{gbk(c.message)});
  }
  // An account's answer that closes half-way.
  auto cut = test::ScriptedResponse::text(R"({"admin_id":5,"company":"c"})");
  // The scripted text names account 5, but it does not arrive whole; the check for id 0 below
  // makes sure that no part of it is used.
  cut.stall = true;
  service.answer("/admin/baobiaoapi/cxlogin", cut);
  InternetLimits limits = internetLimits();
  const InternetLimits saved = limits;
  // A short time-out, so that the test does not wait out the normal one for data that will not
  // come.
  limits.stallTimeout = std::chrono::seconds(1);
  setInternetLimits(limits);
  EXPECT_EQ(logIn(), std::vector<std::string>{gbk("无法连接服务器")});
  EXPECT_EQ(state.adminId, 0);
  // The normal limits return before the last attempt, which needs no time-out: the server is
  // stopped and the connection fails.
  setInternetLimits(saved);
  service.stop();
  EXPECT_EQ(logIn(), std::vector<std::string>{gbk("无法连接服务器")});
  useSettings(readSettings());
}

// The login goes to the port the origin names, whatever its scheme.
TEST(LoginAgainstAnyServer, ReachesTheOriginsPortOverHttpAndHttps) {
  using Transport = test::RecordingHttpServer::Transport;
  // A new server, state and set of controls for each scheme, so the request count and the id below
  // come from this round alone.
  for (Transport transport : {Transport::Http, Transport::Https}) {
    test::RecordingHttpServer service(transport);
    SCOPED_TRACE(service.origin());
    service.answer("/admin/baobiaoapi/cxlogin",
                   test::ScriptedResponse::text("{\"admin_id\":5,\"company\":\"c\"}"));
    Settings custom = readSettings();
    custom.reportServiceOrigin = service.origin();
    // Needed for the HTTPS round, where the server's certificate must be accepted.
    custom.caFile = test::RecordingHttpServer::caFile();
    useSettings(custom);
    MemoryControls controls;
    AppState state;
    bindSetupHandlers(controls, state);
    controls.loadWindow(WindowId::Login, false);
    controls.typeText(WindowId::Login, gbk("编辑框_用户名"), "demo");
    ASSERT_TRUE(controls.click(WindowId::Login, gbk("超级按钮1")));
    backgroundThreads().waitAll();
    EXPECT_TRUE(controls.messages().empty());
    // One click makes exactly one request, with no second try and no probing of another port.
    EXPECT_EQ(service.requestCount(), 1u);
    EXPECT_EQ(state.adminId, 5);
  }
  useSettings(readSettings());
}

}  // namespace
}  // namespace zv
