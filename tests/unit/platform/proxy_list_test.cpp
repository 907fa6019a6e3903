#include "platform/proxy_list.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {

// Failures show the proxy's parts rather than its bytes (its test credentials are no secret).
void PrintTo(const Proxy& proxy, std::ostream* out) {
  *out << proxy.scheme << " user=" << proxy.user << " password=" << proxy.password << " host=" << proxy.host
       << " port=" << proxy.port;
}

namespace {

TEST(ProxyLine, ReadsEveryKindOfProxy) {
  struct Case {
    std::string line;
    Proxy proxy;
  };
  const std::vector<Case> cases = {
      {"http://10.0.0.1:8080", {"http", "", "", "10.0.0.1", 8080}},
      {"https://proxy.example.com:443/", {"https", "", "", "proxy.example.com", 443}},
      {"socks4://gate_1.lan:1", {"socks4", "", "", "gate_1.lan", 1}},
      {"socks5://user:pa%40ss@host:65535", {"socks5", "user", "pa%40ss", "host", 65535}},
      {"SOCKS5H://u@[::1]:1080", {"socks5h", "u", "", "[::1]", 1080}},
      {"http://a:b:c@[2001:db8::7]:3128", {"http", "a", "b:c", "[2001:db8::7]", 3128}},
  };
  for (const Case& c : cases) {
    const ProxyLineReading reading = parseProxyLine(c.line);
    EXPECT_TRUE(reading.ok) << c.line << ": " << gbkToUtf8(reading.problem);
    EXPECT_EQ(reading.proxy, c.proxy) << c.line;
  }
}

TEST(ProxyLine, RefusesWhatIsNotAProxyAndSaysWhy) {
  struct Case {
    std::string line;
    std::string problem;  // UTF-8
  };
  const std::vector<Case> cases = {
      {"10.0.0.1:8080", "缺少协议，应写成 http://主机:端口 或 socks5://主机:端口"},
      {"ftp://host:21", "协议只能是 http、https、socks4、socks5 或 socks5h"},
      {"http://host", "缺少端口"},
      {"http://host:", "端口应为 1 到 65535 的数字"},
      {"http://host:0", "端口应为 1 到 65535 的数字"},
      {"http://host:65536", "端口应为 1 到 65535 的数字"},
      {"http://host:99999999999999999999", "端口应为 1 到 65535 的数字"},
      {"http://host:-1", "端口应为 1 到 65535 的数字"},
      {"http://host:80/path", "端口应为 1 到 65535 的数字"},
      {"http://:8080", "缺少主机"},
      {"http://user:pw@:8080", "缺少主机"},
      {"http://::1:8080", "IPv6 地址须写在方括号内"},
      {"http://[::1:8080", "IPv6 地址缺少“]”"},
      {"http://[::1]8080", "缺少端口"},
      {"http://[host]:8080", "方括号内不是 IPv6 地址"},
      {"http://ho/st:8080", "主机名无效"},
      {"http://:pw@host:8080", "“@”前缺少用户名"},
      {"http://user:p#w@host:8080", "用户名或密码中的特殊字符须写成 %XX 的形式"},
      {"http://host :8080", "含有空格或控制字符"},
      {"http://host:80\x01", "含有空格或控制字符"},
      {"http://" + std::string(2042, 'h') + ":8080", "超过2048个字符"},
  };
  for (const Case& c : cases) {
    const ProxyLineReading reading = parseProxyLine(c.line);
    EXPECT_FALSE(reading.ok) << c.line;
    EXPECT_EQ(gbkToUtf8(reading.problem), c.problem) << c.line;
  }
}

TEST(ProxyLine, ShownFormsNeverCarryThePassword) {
  const Proxy withCredentials = parseProxyLine("socks5://user:s3cret@host:1080").proxy;
  EXPECT_EQ(withCredentials.redacted(), "socks5://***@host:1080");
  EXPECT_EQ(withCredentials.url(), "socks5://user:s3cret@host:1080");
  const Proxy plain = parseProxyLine("http://[::1]:8080").proxy;
  EXPECT_EQ(plain.redacted(), "http://[::1]:8080");
  EXPECT_EQ(plain.url(), "http://[::1]:8080");

  struct Case {
    std::string line, shown;
  };
  const std::vector<Case> cases = {
      {"socks5://user:s3cret@host:x", "socks5://user:***@host:x"},
      {"socks5://token@host:x", "socks5://***@host:x"},
      {"user:s3cret@host:1080", "user:***@host:1080"},
      {"http://u:a@b@c@host", "http://u:***@host"},  // a password holding "@" is masked whole
      {"http://host:8080 extra", "http://host:8080 extra"},
      {"ftp://" + std::string(100, 'h') + "@x", "ftp://***@x"},
  };
  for (const Case& c : cases) EXPECT_EQ(maskedProxyLine(c.line), c.shown) << c.line;
  const std::string longLine = "http://" + std::string(200, 'h');
  EXPECT_EQ(maskedProxyLine(longLine), longLine.substr(0, 80) + "...");
  // A cut never splits a two-byte character.
  const std::string wide = "http://" + gbk(std::string(60, 'x') + "中文中文中文中文中文中文");
  EXPECT_EQ(maskedProxyLine(wide), wide.substr(0, 79) + "...");
}

TEST(ProxyList, SkipsBlankAndCommentLinesAndTrims) {
  const std::string content =
      "\xEF\xBB\xBF# office proxies\r\n"
      "\r\n"
      "  http://10.0.0.1:8080  \r\n"
      "\t# socks5://old:pw@gone:1\n"
      "socks5://user:pw@10.0.0.2:1080\n"
      "   \n";
  const ProxyListReading reading = parseProxyList(content, "proxies.txt");
  EXPECT_EQ(reading.message, "");
  ASSERT_EQ(reading.proxies.size(), 2u);
  EXPECT_EQ(reading.proxies[0].url(), "http://10.0.0.1:8080");
  EXPECT_EQ(reading.proxies[1].url(), "socks5://user:pw@10.0.0.2:1080");
  // The last line needs no line end.
  EXPECT_EQ(parseProxyList("http://a:1\nhttp://b:2", "f").proxies.size(), 2u);
}

TEST(ProxyList, ABadLineRefusesTheWholeListNamingEachBadLine) {
  const std::string content =
      "http://10.0.0.1:8080\n"
      "# comment\n"
      "socks5://user:s3cret@10.0.0.2:0\n"
      "http://fine:1\n"
      "junk\n";
  const ProxyListReading reading = parseProxyList(content, "proxies.txt");
  EXPECT_TRUE(reading.proxies.empty());
  EXPECT_EQ(
      gbkToUtf8(reading.message),
      "代理列表第3行无法识别（端口应为 1 到 65535 的数字）：socks5://user:***@10.0.0.2:0；"
      "第5行无法识别（缺少协议，应写成 http://主机:端口 或 socks5://主机:端口）：junk，本次不使用代理。");
  EXPECT_EQ(reading.message.find("s3cret"), std::string::npos);

  const ProxyListReading one = parseProxyList("\n\nhttp//host:1\n", "f");
  EXPECT_EQ(gbkToUtf8(one.message),
            "代理列表第3行无法识别（缺少协议，应写成 http://主机:端口 或 socks5://主机:端口）：http//host:1，"
            "本次不使用代理。");

  // A line of megabytes is named, shown cut; past ten bad lines the rest are counted.
  std::string many = "http://" + std::string(9 << 20, 'h') + ":8080\n";
  for (int line = 2; line <= 12; ++line) many += "bad" + std::to_string(line) + "\n";
  const std::string text = gbkToUtf8(parseProxyList(many, "f").message);
  EXPECT_EQ(text.rfind("代理列表第1行无法识别（超过2048个字符）：http://hhh", 0), 0u) << text.substr(0, 200);
  EXPECT_LT(text.size(), 2000u);
  EXPECT_NE(text.find("；第10行无法识别"), std::string::npos) << text;
  EXPECT_EQ(text.find("第11行"), std::string::npos) << text;
  EXPECT_NE(text.find("；共有 12 行无法识别，本次不使用代理。"), std::string::npos) << text;
}

TEST(ProxyList, FileProblemsEachHaveTheirMessage) {
  test::TempDir dir;
  const auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir.file(name), std::ios::binary) << content;
    return dir.file(name);
  };
  const std::string good = write("good.txt", "# two\nhttp://a:1\nhttp://b:2\n");
  const ProxyListReading read = readProxyList(good);
  EXPECT_EQ(read.message, "");
  EXPECT_EQ(read.proxies.size(), 2u);

  struct Case {
    std::string fileName, message;
  };
  const std::vector<Case> cases = {
      {dir.file("missing.txt"), "找不到代理列表文件 " + dir.file("missing.txt") + "，本次不使用代理。"},
      {dir.file("missing/dir.txt"),
       "找不到代理列表文件 " + dir.file("missing/dir.txt") + "，本次不使用代理。"},
      {dir.path().string(), "无法读取代理列表文件 " + dir.path().string() + "，本次不使用代理。"},
      {write("empty.txt", ""), "代理列表文件 " + dir.file("empty.txt") + " 是空的，本次不使用代理。"},
      {write("comments.txt", "# none yet\n\n"),
       "代理列表文件 " + dir.file("comments.txt") + " 中没有代理，本次不使用代理。"},
  };
  for (const Case& c : cases) {
    const ProxyListReading reading = readProxyList(c.fileName);
    EXPECT_TRUE(reading.proxies.empty()) << c.fileName;
    EXPECT_EQ(gbkToUtf8(reading.message), c.message);
  }

#ifndef _WIN32
  // Without the right to read it (root reads everything, so only where the test does not run as root;
  // Windows has no mode bits that forbid reading).
  const std::string locked = write("locked.txt", "http://a:1\n");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(gbkToUtf8(readProxyList(locked).message),
              "无法读取代理列表文件 " + locked + "，本次不使用代理。");
  }
#endif
}

}  // namespace
}  // namespace zv
