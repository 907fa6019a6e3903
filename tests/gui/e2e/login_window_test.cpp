// The LoginWindow against the reporting service, typed and clicked through the real widgets.
#include <gtest/gtest.h>

#include "app_driver.h"
#include "support/text_codec.h"

namespace zv::test {
namespace {

using LoginWindowTest = AppDriver;

// Logs in with good and bad credentials and checks what each outcome leaves behind in the windows
// and the shared state. Success fills adminId and companyName and swaps the visible window. A
// failure yields exactly one message and leaves adminId at 0 with no KeywordWindow in existence.
TEST_F(LoginWindowTest, TheDemoAccountOpensTheKeywordWindowAndHidesTheLoginWindow) {
  EXPECT_TRUE(logIn(QStringLiteral("demo"), QStringLiteral("zelvoran-demo")).empty());
  EXPECT_TRUE(controls().windowVisible(WindowId::Keyword));
  EXPECT_FALSE(controls().windowVisible(WindowId::Login));
  EXPECT_TRUE(controls().windowExists(WindowId::Login));  // hidden, not destroyed
  EXPECT_EQ(state().adminId, 7);
  EXPECT_EQ(gbkToUtf8(state().companyName), "青岛海蓝装饰工程有限公司");
}

TEST_F(LoginWindowTest, FailuresKeepTheLoginWindowAndSayWhy) {
  struct Case {
    QString userName, password;
    bool stopServer;
    const char* message;
  };
  // The stopped server comes last because nothing in the loop starts it again; its credentials are
  // the valid ones, so only the connection can fail.
  const Case cases[] = {
      {QStringLiteral("demo"), QStringLiteral("wrong"), false, "用户名或密码错误"},
      {QString::fromUtf8("张三"), QStringLiteral("zelvoran-demo"), false, "用户名或密码错误"},
      {QStringLiteral("demo"), QStringLiteral("zelvoran-demo"), true, "无法连接服务器"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.stopServer) {
      ASSERT_EQ(server().stop(), 0);
    }
    EXPECT_EQ(logIn(c.userName, c.password), std::vector<std::string>{c.message});
    EXPECT_TRUE(controls().windowVisible(WindowId::Login));
    EXPECT_FALSE(controls().windowExists(WindowId::Keyword));
    EXPECT_EQ(state().adminId, 0);
  }
}

}  // namespace
}  // namespace zv::test
