/*
 * Reads a list of proxies from a file and gives either the whole list or a message, never both.
 * readProxyList loads the bytes, parseProxyList walks the lines, and parseProxyLine splits one
 * address into a Proxy while checking each piece. A single bad line discards the proxies already
 * collected, and maskedProxyLine prepares that line for the message. A parsed Proxy is turned back
 * into text by url() or redacted(), which share one formatter.
 */
#include "platform/proxy_list.h"

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks5", "socks5h"};
// How much of a bad line a message shows.
constexpr std::size_t kShownLineBytes = 80;
// How many bad lines a message names; the rest are counted.
constexpr int kNamedBadLines = 10;
// Far beyond any real proxy address, and far below what the transfer library takes.
constexpr std::size_t kLongestProxyLine = 2048;

bool isAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// What a URL allows in credentials without percent-encoding (and the "%" of an encoding); the user name
// ends at the first ":", so only a password can hold one.
bool isCredentialCharacter(char c) {
  return isAsciiLetterOrDigit(c) || std::string_view("-._~!$&'()*+,;=%:").find(c) != std::string_view::npos;
}

bool isHostNameCharacter(char c) {
  return isAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_';
}

bool isIpv6Character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// True for empty text, so callers that need something there test for empty themselves, as
// parseProxyLine does for the user and the host.
bool allOf(std::string_view text, bool (*allowed)(char)) {
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

// `why` is UTF-8 program text, converted here because `problem` is kept in code page 936.
ProxyLineReading refused(std::string_view why) {
  return {false, {}, gbk(why)};
}

// Cuts on a character boundary of code page 936 (a byte of 0x80 or more opens a two-byte character).
std::string cutForDisplay(std::string_view text) {
  if (text.size() <= kShownLineBytes) return std::string(text);
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = static_cast<unsigned char>(text[end]) >= 0x80 ? 2 : 1;
    // Stops before a character that would cross the limit: after 79 one-byte characters a two-byte
    // one would end at 81, so 79 bytes are kept and "..." is added.
    if (end + width > kShownLineBytes) break;
    end += width;
  }
  return std::string(text.substr(0, end)) + "...";
}

// Hides the credentials only when `hideCredentials` is set; url() passes false and gets them in
// full. User "u" with password "p" gives "u:p@" or "***@". An IPv6 host already carries its
// brackets, so the port can be appended directly.
std::string withoutCredentials(const Proxy& proxy, bool hideCredentials) {
  std::string out = proxy.scheme + "://";
  if (!proxy.user.empty()) {
    out += hideCredentials ? std::string("***")
                           : proxy.user + (proxy.password.empty() ? "" : ":" + proxy.password);
    out += '@';
  }
  return out + proxy.host + ":" + std::to_string(proxy.port);
}

// The proxies are left empty here, which keeps the rule that a message and proxies never come
// together. `message` must already be in code page 936.
ProxyListReading refusedList(std::string message) {
  return {{}, std::move(message) + gbk("，本次不使用代理。")};
}

}  // namespace

std::string Proxy::url() const {
  return withoutCredentials(*this, false);
}

std::string Proxy::redacted() const {
  return withoutCredentials(*this, true);
}

// Takes the line apart from the left: scheme, credentials, then host and port. A piece is checked
// before the next is read, so the reason given belongs to the leftmost fault.
ProxyLineReading parseProxyLine(std::string_view line) {
  if (line.size() > kLongestProxyLine) return refused("超过2048个字符");
  // Bytes of 0x80 and above pass this loop; the scheme table, the character checks and the port
  // parser refuse them later.
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return refused("含有空格或控制字符");
  }
  const std::size_t schemeEnd = line.find("://");
  if (schemeEnd == std::string_view::npos)
    return refused("缺少协议，应写成 http://主机:端口 或 socks5://主机:端口");
  Proxy proxy;
  proxy.scheme = lowerText(line.substr(0, schemeEnd));
  bool knownScheme = false;
  for (std::string_view scheme : kSchemes) knownScheme = knownScheme || proxy.scheme == scheme;
  if (!knownScheme) return refused("协议只能是 http、https、socks4、socks5 或 socks5h");

  std::string_view rest = line.substr(schemeEnd + 3);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  // The last "@" is the separator, so an unencoded "@" in a password lands in the credentials and
  // fails their character check with the hint about %XX.
  const std::size_t at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view credentials = rest.substr(0, at);
    // The first colon ends the user name: "u:a:b" is user "u" with password "a:b".
    const std::size_t colon = credentials.find(':');
    proxy.user = credentials.substr(0, colon);
    if (colon != std::string_view::npos) proxy.password = credentials.substr(colon + 1);
    // An empty user means "no credentials" to withoutCredentials, so a password without a user
    // would silently vanish from the address.
    if (proxy.user.empty()) return refused("“@”前缺少用户名");
    if (!allOf(proxy.user, isCredentialCharacter) || !allOf(proxy.password, isCredentialCharacter)) {
      return refused("用户名或密码中的特殊字符须写成 %XX 的形式");
    }
    rest = rest.substr(at + 1);
  }

  std::string_view portText;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return refused("IPv6 地址缺少“]”");
    const std::string_view address = rest.substr(1, close - 1);
    if (address.find(':') == std::string_view::npos || !allOf(address, isIpv6Character)) {
      return refused("方括号内不是 IPv6 地址");
    }
    // The brackets stay in the host. For "[::1]:1080" `close` is 4, the host is "[::1]", and the
    // port text starts at 6.
    proxy.host = rest.substr(0, close + 1);
    if (close + 1 >= rest.size() || rest[close + 1] != ':') return refused("缺少端口");
    portText = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return refused("缺少端口");
    proxy.host = rest.substr(0, colon);
    if (proxy.host.empty()) return refused("缺少主机");
    // Splitting at the last colon turns "::1:1080" into host "::1", and the colon left in it shows
    // that the brackets are missing.
    if (proxy.host.find(':') != std::string::npos) return refused("IPv6 地址须写在方括号内");
    if (!allOf(proxy.host, isHostNameCharacter)) return refused("主机名无效");
    portText = rest.substr(colon + 1);
  }
  unsigned port = 0;
  // An unsigned target admits neither "+" nor "-", and a number too large comes back as an error.
  // Comparing `end` with the end of the text catches "80x", where parsing stops early.
  const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
      port > 65535) {
    return refused("端口应为 1 到 65535 的数字");
  }
  proxy.port = static_cast<int>(port);
  return {true, std::move(proxy), {}};
}

// Expects lines that parseProxyLine has refused, so it assumes nothing about their form:
// "user:pw@h" gives "user:***@h", and "pw@h" gives "***@h".
std::string maskedProxyLine(std::string_view line) {
  const std::size_t at = line.rfind('@');
  if (at == std::string_view::npos) return cutForDisplay(line);
  const std::size_t schemeEnd = line.find("://");
  // A "://" behind the last "@" is no scheme prefix, and masking then starts at the beginning of
  // the line.
  const std::size_t credentialsStart =
      schemeEnd != std::string_view::npos && schemeEnd < at ? schemeEnd + 3 : 0;
  const std::string_view credentials = line.substr(credentialsStart, at - credentialsStart);
  const std::size_t colon = credentials.find(':');
  const std::string masked = colon == std::string_view::npos
                                 ? std::string("***")
                                 : std::string(credentials.substr(0, colon)) + ":***";
  // Masking comes before cutting; the other way round, a long line could lose its "@" and have its
  // credentials shown as ordinary text.
  return cutForDisplay(std::string(line.substr(0, credentialsStart)) + masked + std::string(line.substr(at)));
}

ProxyListReading parseProxyList(std::string_view content, std::string_view fileLabel) {
  if (content.starts_with(kUtf8ByteOrderMark))
    content.remove_prefix(kUtf8ByteOrderMark.size());  // a byte-order mark some editors write
  ProxyListReading reading;
  int lineNumber = 0;
  int badLines = 0;
  std::string badText;
  // Empty content still passes through once as a blank first line, and then ends in the message
  // about a file without proxies.
  while (!content.empty() || lineNumber == 0) {
    const std::size_t end = content.find('\n');
    const std::string_view line = trimmedOf(content.substr(0, end), " \t\r");
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    ++lineNumber;
    if (line.empty() || line.starts_with('#')) continue;
    ProxyLineReading parsed = parseProxyLine(line);
    if (parsed.ok) {
      reading.proxies.push_back(std::move(parsed.proxy));
    } else if (++badLines <= kNamedBadLines) {
      badText += gbk(badLines == 1 ? "代理列表第" : "；第") + std::to_string(lineNumber) +
                 gbk("行无法识别（") + parsed.problem + gbk("）：") + maskedProxyLine(line);
    }
  }
  if (badLines > kNamedBadLines) badText += gbk("；共有 ") + std::to_string(badLines) + gbk(" 行无法识别");
  // This comes before the test for an empty list, so a file of bad lines is reported by its faults
  // and not as having no proxies.
  if (badLines > 0) return refusedList(std::move(badText));
  if (reading.proxies.empty())
    return refusedList(gbk("代理列表文件 ") + std::string(fileLabel) + gbk(" 中没有代理"));
  return reading;
}

ProxyListReading readProxyList(const std::string& systemFileName) {
  // The system here names files in UTF-8; messages are program text.
  const std::string label = utf8ToGbk(systemFileName);
  std::FILE* file = std::fopen(systemFileName.c_str(), "rb");
  if (file == nullptr) {
    // `errno` is read straight after the failed open, before another call can change it. ENOTDIR
    // means that a part of the path is not a folder, which also counts as missing.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return refusedList(gbk(missing ? "找不到代理列表文件 " : "无法读取代理列表文件 ") + label);
  }
  std::string content;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  // fread returns 0 at the end of the file and on an error alike, so the stream must be asked, and
  // before fclose ends its life.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // What was read before the error is dropped, since a shortened list could otherwise pass as
  // complete.
  if (failed) return refusedList(gbk("无法读取代理列表文件 ") + label);
  if (content.empty()) return refusedList(gbk("代理列表文件 ") + label + gbk(" 是空的"));
  return parseProxyList(content, label);
}

}  // namespace zv
