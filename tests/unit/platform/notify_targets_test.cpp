#include "platform/notify_targets.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

TEST(NotifyTargets, ReadsEachKindOfLine) {
  struct Case {
    const char* line;
    NotifyKind kind;
    const char* url;
    const char* secret;
  };
  const Case cases[] = {
      {"wecom https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=abc", NotifyKind::wecom,
       "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=abc", ""},
      {"dingtalk https://oapi.dingtalk.com/robot/send?access_token=t1", NotifyKind::dingtalk,
       "https://oapi.dingtalk.com/robot/send?access_token=t1", ""},
      {"DingTalk\thttps://oapi.dingtalk.com/robot/send?access_token=t1   SECabc", NotifyKind::dingtalk,
       "https://oapi.dingtalk.com/robot/send?access_token=t1", "SECabc"},
      {"feishu https://open.feishu.cn/open-apis/bot/v2/hook/tok sec", NotifyKind::feishu,
       "https://open.feishu.cn/open-apis/bot/v2/hook/tok", "sec"},
      {"webhook http://127.0.0.1:8080/hook", NotifyKind::webhook, "http://127.0.0.1:8080/hook", ""},
      {"webhook http://localhost/hook", NotifyKind::webhook, "http://localhost/hook", ""},
      {"webhook http://[::1]:9/hook", NotifyKind::webhook, "http://[::1]:9/hook", ""},
  };
  for (const Case& c : cases) {
    const NotifyLineReading reading = parseNotifyLine(c.line);
    ASSERT_TRUE(reading.ok) << c.line << ": " << gbkToUtf8(reading.problem);
    EXPECT_EQ(reading.target, (NotifyTarget{c.kind, c.url, c.secret})) << c.line;
  }
}

TEST(NotifyTargets, RefusesBadLinesWithWhyAndWithoutTheirSecrets) {
  struct Case {
    const char* line;
    const char* problemHolds;
  };
  const Case cases[] = {
      {"slack https://hooks.example.com/x", "未知的类型“slack”"},
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=LEAKME", "缺少类型"},
      {"wecom", "缺少地址"},
      {"wecom http://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=LEAKME", "必须是 https"},
      {"webhook http://10.0.0.5/hook", "必须是 https"},
      {"webhook ftp://example.com/hook", "必须是 https"},
      {"dingtalk https://oapi.dingtalk.com/robot/send?access_token=LEAKME my LEAKME secret",
       "密钥不能含空格"},
      {"wecom https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=LEAKME extra", "只能有一个地址"},
      {"feishu not-an-address", "地址无法识别"},
  };
  for (const Case& c : cases) {
    const NotifyLineReading reading = parseNotifyLine(c.line);
    EXPECT_FALSE(reading.ok) << c.line;
    const std::string problem = gbkToUtf8(reading.problem);
    EXPECT_NE(problem.find(c.problemHolds), std::string::npos) << c.line << " -> " << problem;
    EXPECT_EQ(problem.find("LEAKME"), std::string::npos) << problem;
  }
}

TEST(NotifyTargets, AFileNamesEachBadLineAndKeepsTheGoodOnes) {
  const std::string content =
      "\xEF\xBB\xBF# the team's robots\r\n"
      "\r\n"
      "wecom https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=K1\r\n"
      "  feishu https://open.feishu.cn/open-apis/bot/v2/hook/T2 S2  \r\n"
      "teams https://example.com/x\n"
      "webhook http://example.com/x\n";
  const NotifyTargetsReading reading = parseNotifyTargets(content, "robots.txt");
  ASSERT_EQ(reading.targets.size(), 2u);
  EXPECT_EQ(reading.targets[1],
            (NotifyTarget{NotifyKind::feishu, "https://open.feishu.cn/open-apis/bot/v2/hook/T2", "S2"}));
  const std::string message = gbkToUtf8(reading.message);
  EXPECT_NE(message.find("robots.txt 第5行"), std::string::npos) << message;
  EXPECT_NE(message.find("第6行"), std::string::npos) << message;
  EXPECT_NE(message.find("其余的目标照常通知"), std::string::npos) << message;

  EXPECT_TRUE(parseNotifyTargets("wecom https://a.example/x?key=1\n", "f").message.empty());
  EXPECT_NE(gbkToUtf8(parseNotifyTargets("# nothing\n\n", "f").message).find("没有目标"), std::string::npos);
}

TEST(NotifyTargets, AMissingOrEmptyFileIsTold) {
  test::TempDir dir;
  const std::string missing = (dir.path() / "none.txt").string();
  EXPECT_NE(gbkToUtf8(readNotifyTargets(missing).message).find("找不到通知目标文件"), std::string::npos);
  const std::string empty = (dir.path() / "empty.txt").string();
  std::ofstream(empty).close();
  EXPECT_NE(gbkToUtf8(readNotifyTargets(empty).message).find("是空的"), std::string::npos);
  const std::string good = (dir.path() / "good.txt").string();
  std::ofstream(good) << "webhook https://example.com/hook\n";
  const NotifyTargetsReading reading = readNotifyTargets(good);
  EXPECT_TRUE(reading.message.empty());
  ASSERT_EQ(reading.targets.size(), 1u);
}

TEST(NotifyTargets, RedactionMasksKeysTokensAndSecrets) {
  struct Case {
    NotifyTarget target;
    const char* shown;
  };
  const Case cases[] = {
      {{NotifyKind::wecom, "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=K-123", ""},
       "wecom https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=***"},
      {{NotifyKind::dingtalk, "https://oapi.dingtalk.com/robot/send?access_token=TOK&x=1", "SEC"},
       "dingtalk https://oapi.dingtalk.com/robot/send?access_token=***&x=***（加签）"},
      {{NotifyKind::feishu, "https://open.feishu.cn/open-apis/bot/v2/hook/abc-def", ""},
       "feishu https://open.feishu.cn/open-apis/bot/v2/hook/***"},
      {{NotifyKind::webhook, "https://user:pw@hooks.example.com/in", ""},
       "webhook https://***@hooks.example.com/in"},
  };
  for (const Case& c : cases) EXPECT_EQ(gbkToUtf8(redactedTarget(c.target)), c.shown);

  const NotifyTarget target{NotifyKind::dingtalk, "https://oapi.dingtalk.com/robot/send?access_token=TOKEN9",
                            "SECRET7"};
  EXPECT_EQ(withoutSecretsOf(target, "token TOKEN9 with SECRET7 and SECRET7x"),
            "token *** with *** and ***x");
}

}  // namespace
}  // namespace zv
