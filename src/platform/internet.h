#pragma once
// The program's internet functions: open a session, connect, open a request, add headers, send, read,
// query the raw response headers, close, and set a cookie in the process-wide cookie store. The request
// operations speak only to this interface, so tests can hand them a recording fake.
//
// The real implementation runs on libcurl: one network thread drives a multi handle that carries every
// transfer of the process, which gives connection reuse and one cookie store. A send hands its transfer
// to that thread and waits for it. Every transfer has a connect time-out, a low-speed limit, an overall
// deadline and a body limit; TLS is always verified against the system store plus the extra CA file of
// the settings.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

using InternetHandle = std::uintptr_t;  // 0 is "no handle"

enum class InternetAccess { Direct = 1, Proxy = 3 };

// Request flags.
inline constexpr std::uint32_t kFlagReload = 0x80000000;                 // never from a local cache
inline constexpr std::uint32_t kFlagNeedFile = 0x00000010;               // local cache only: no effect
inline constexpr std::uint32_t kFlagNoCookies = 0x00080000;              // the cookie store stays out
inline constexpr std::uint32_t kFlagNoAutoRedirect = 0x00200000;         // a redirect is handed back
inline constexpr std::uint32_t kFlagSecure = 0x00800000;                 // TLS
inline constexpr std::uint32_t kFlagIgnoreRedirectToHttps = 0x00004000;  // HTTP -> HTTPS allowed
inline constexpr std::uint32_t kFlagIgnoreRedirectToHttp = 0x00008000;   // HTTPS -> HTTP allowed

class Internet {
 public:
  virtual ~Internet() = default;

  // A session with its User-Agent and proxy settings. A proxy list holds "host:port" (every scheme)
  // or "scheme=host:port" entries separated by spaces or ";". 0 on failure.
  virtual InternetHandle open(const std::string& agent, InternetAccess access,
                              const std::optional<std::string>& proxyList,
                              const std::optional<std::string>& bypassList) = 0;
  // A connection to host:port (port 0: the scheme's default), with optional server credentials.
  virtual InternetHandle connect(InternetHandle session, const std::string& host, int port,
                                 const std::optional<std::string>& userName,
                                 const std::optional<std::string>& password) = 0;
  virtual InternetHandle openRequest(InternetHandle connection, const std::string& verb,
                                     const std::string& objectName, const std::string& version,
                                     std::uint32_t flags) = 0;
  // Adds header lines (separated by "\r\n") to those of the request.
  virtual bool addRequestHeaders(InternetHandle request, const std::string& headers) = 0;
  // Sends the request with the header block and body, and waits for the whole response.
  virtual bool sendRequest(InternetHandle request, const std::string& headers, std::string_view body) = 0;
  // Up to `size` bytes of the body; `bytesRead` 0 at its end.
  virtual bool readFile(InternetHandle request, char* buffer, std::size_t size, std::size_t& bytesRead) = 0;
  // The raw response header block, lines ending in "\r\n", followed by a zero byte. When it does not
  // fit in `length` bytes the buffer is left untouched, `length` becomes the size needed and the call
  // fails. On success `length` is the block's length without the zero.
  virtual bool queryRawHeaders(InternetHandle request, char* buffer, std::size_t& length) = 0;
  virtual bool closeHandle(InternetHandle handle) = 0;
  // Stores a cookie for `url`'s host: `data` is the value, optionally followed by "; attributes".
  virtual bool setCookie(const std::string& url, const std::string& name, const std::string& data) = 0;
};

// The process-wide libcurl implementation.
Internet& systemInternet();

// Initialises libcurl; call once at start-up before other threads run (the first use does it too).
void initInternet();

// Limits of every transfer. Tests and benchmarks change them; not while requests run.
struct InternetLimits {
  std::chrono::seconds connectTimeout{30};
  // A transfer that moves fewer than lowSpeedBytesPerSecond a second for stallTimeout ends: a server
  // that has stopped sending, or trickles a few bytes at a time.
  std::size_t lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds stallTimeout{15};
  // The longest a whole transfer may take, connect and redirects included, however steadily it moves.
  std::chrono::seconds transferDeadline{60};
  std::size_t maxBodyBytes = 32u << 20;  // a longer body fails the transfer
  bool reuseConnections = true;
};
InternetLimits internetLimits();
void setInternetLimits(const InternetLimits& limits);

// Ends every transfer in flight and makes every later one fail at once.
void abortInternetTransfers();
// Lets transfers run again after an abort (tests).
void resumeInternetTransfers();
// CPU time used so far by the network thread (benchmarks).
std::chrono::nanoseconds networkThreadCpuTime();

}  // namespace zv
