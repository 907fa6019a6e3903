#pragma once
// The program's internet functions: send one request and wait for its whole response, and set a cookie in
// the process-wide cookie store. Requests and responses are plain values.
//
// It runs on libcurl: one network thread drives a multi handle that carries every transfer of the
// process, which gives connection reuse and one cookie store. A request hands its transfer to that thread
// and waits for it. Every transfer has a connect time-out, a low-speed limit, an overall deadline and a
// body limit; TLS is always verified against the system store plus the extra CA file of the settings.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Why a transfer ended without a whole response.
enum class TransferError : std::uint8_t {
  None,
  TimedOut,            // no connection, or no data, within the time-outs
  Refused,             // the server refused the connection
  Unreachable,         // no route to the server
  Unresolved,          // the host name did not resolve
  Reset,               // the connection broke off, or closed without an answer
  Tls,                 // the secure connection failed (certificate included)
  TooLarge,            // the body passed the size limit
  Truncated,           // the body ended before its Content-Length
  BadContentEncoding,  // the body does not decode by its Content-Encoding
  Protocol,            // not a valid answer: malformed, a refused redirect
  TooManyRedirects,    // redirected again and again: a loop, or a chain longer than allowed
  ProxyRefused,   // the proxy refused the tunnel: wrong credentials, a refused target, a failed handshake
  ProxyUnusable,  // the proxy setting cannot be applied (libcurl refuses it): nothing was sent
  Aborted,        // ended by the global abort
  Other,          // the request could not be made
};

// A short description for people, in program text (code page 936): "连接超时", ...; empty for None.
std::string transferErrorText(TransferError error);

// One request as the transport sends it.
struct HttpRequest {
  std::string url;  // scheme://host[:port]/target; the target goes on the request line as it is
  std::string verb = "GET";
  std::string agent;  // empty: no User-Agent line of the transport's own
  // When not empty, this transfer goes through this proxy: "http://host:port",
  // "socks5://user:password@host:port", ... (the scheme picks the kind). It may hold credentials, so it is
  // never shown, logged or put into an error.
  std::string proxyUrl;
  std::vector<std::string> headerLines;  // "Name: value", in order, without line ends
  std::string body;
  bool useCookieStore = true;
  bool followRedirects = true;
  bool redirectsMayChangeScheme = false;
  std::size_t maxBodyBytes = 0;  // 0: only the limit of every transfer; otherwise the lower of the two
};

// The response to one request, handed over by move.
struct HttpResponse {
  int status = 0;       // of the final response; 0 when no response head arrived at all
  std::string headers;  // the final response's head: status line first, lines ending in CR LF
  std::string body;     // as received, even when the transfer failed part-way
  TransferError error = TransferError::None;

  // A response head arrived, whatever its status and whatever became of the body.
  bool answered() const { return status != 0; }
  // The value of the named header (case ignored); repeated lines joined by ", "; empty when absent.
  std::string headerValue(std::string_view name) const;
  // Takes one line of a response head (its line end optional). A status line starts the head over, so
  // that only the last response of a redirect chain counts. Each line is parsed here, once.
  void addHeaderLine(std::string_view line);
  // addHeaderLine for each line of a block.
  void addHeaderLines(std::string_view block);

 private:
  struct Field {
    std::uint32_t nameStart, nameLength, valueStart, valueLength;  // offsets into `headers`
  };
  std::vector<Field> fields_;
};

class Internet {
 public:
  // Sends one request and waits for its whole response.
  HttpResponse perform(HttpRequest request);
  // Stores a cookie for `url`'s host: `data` is the value, optionally followed by "; attributes". False
  // when it cannot be stored (no name, or a domain attribute that does not cover the host).
  bool setCookie(const std::string& url, const std::string& name, const std::string& data);
};

// The process-wide internet.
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
  // A kept connection idle longer than this is not used again but closed: many servers close theirs after
  // 5 s of quiet (a common default), and one closed just as a request goes out fails that request.
  std::chrono::seconds longestIdleReuse{4};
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
