#pragma once
// The proxies the checks may go through: one a line in a file the settings name. Credentials are kept
// for the transfers only; everything shown or logged uses redacted().
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct Proxy {
  std::string scheme;    // http, https, socks4, socks5 or socks5h (lower case)
  std::string user;      // as written in the file (percent-encoded where it needs to be); may be empty
  std::string password;  // as written; may be empty
  std::string host;      // a name, an IPv4 address, or an IPv6 address in brackets
  int port = 0;          // 1..65535

  // The whole proxy address, credentials included, for the transfer. Never shown or logged.
  std::string url() const;
  // The address for display and logs: "socks5://***@host:port" when it has credentials.
  std::string redacted() const;
  bool operator==(const Proxy&) const = default;
};

struct ProxyLineReading {
  bool ok = false;
  Proxy proxy;
  std::string problem;  // code page 936, why the line is not a proxy; empty when ok
};
// One line, already without its surrounding blanks.
ProxyLineReading parseProxyLine(std::string_view line);

// The line as it may be shown: whatever stands before the last "@" in place of credentials is masked
// ("user:***@" or "***@"), and a long line is cut.
std::string maskedProxyLine(std::string_view line);

struct ProxyListReading {
  std::vector<Proxy> proxies;  // empty whenever `message` is not
  std::string message;         // code page 936, for the user at start-up; empty when the list was read
};
// The list in `content`: blank lines and lines starting with "#" are skipped, blanks around a line
// trimmed, CR LF or LF ends. One bad line refuses the whole list, naming each bad line with why (the first
// ten; more are counted); a list with no proxy at all is refused too. `fileLabel` names the file in the
// message.
ProxyListReading parseProxyList(std::string_view content, std::string_view fileLabel);
// Reads the file the setting names (its name in the system's own encoding): a missing, unreadable or
// empty file, or a bad line, gives its message and no proxies.
ProxyListReading readProxyList(const std::string& systemFileName);

}  // namespace zv
