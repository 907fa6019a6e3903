#include "platform/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/settings.h"
#include "platform/socket_waiter.h"
#include "platform/threads.h"
#include "platform/tls_library.h"
#include "platform/tls_trust.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr long kMaxRedirects = 30;

// ---- header text ---------------------------------------------------------------------------------

// Header whitespace: spaces and tabs.
std::string_view trimmedView(std::string_view text) {
  return trimmedOf(text, " \t");
}

std::vector<std::string_view> splitAny(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool isHeaderNamed(std::string_view line, std::string_view name) {
  std::size_t colon = line.find(':');
  return colon != std::string_view::npos && equalsIgnoringCase(trimmedView(line.substr(0, colon)), name);
}

bool hasHeaderNamed(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return isHeaderNamed(line, name); });
}

// ---- transfers ------------------------------------------------------------------------------------

struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string url;
  std::string body;  // the request body; curl reads it in place
  TlsTrustAnchor trust;
  bool useCookieStore = true;
  std::size_t maxBodyBytes = 0;
  std::uint64_t abortGeneration = 0;

  HttpResponse response;
  bool bodyTooLarge = false;
  // A HEAD request with a body goes out as a custom verb, so libcurl would wait for a body that never
  // comes: the transfer is ended at the end of the final head instead.
  bool headWithBody = false;
  bool followsRedirects = false;
  bool hasLocation = false;
  bool headComplete = false;
  char errorText[CURL_ERROR_SIZE] = {};

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  CURLcode result = CURLE_OK;

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_slist_free_all(headerList);
  }
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  std::string& body = transfer->response.body;
  if (body.size() + bytes > transfer->maxBodyBytes) {
    transfer->bodyTooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  body.append(data, bytes);
  return bytes;
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  HttpResponse& response = transfer->response;
  // Each response of a redirect chain (and a 100 Continue) starts over: the last one counts.
  if (line.substr(0, 5) == "HTTP/") {
    transfer->hasLocation = false;
  } else if (startsWithIgnoringCase(line, "location:")) {
    transfer->hasLocation = true;
  } else if (startsWithIgnoringCase(line, "content-length:")) {
    const long long announced = std::atoll(std::string(line.substr(15)).c_str());
    if (announced > 0 && static_cast<unsigned long long>(announced) <= transfer->maxBodyBytes) {
      response.body.reserve(static_cast<std::size_t>(announced));
    }
  }
  response.addHeaderLine(line);
  const int status = response.status;
  if (transfer->headWithBody && (line == "\r\n" || line == "\n") && status / 100 != 1 &&
      !(transfer->followsRedirects && status / 100 == 3 && transfer->hasLocation)) {
    transfer->headComplete = true;
    return 0;
  }
  return size * count;
}

// Runs every transfer of the process on one thread, through libcurl's socket interface: the thread
// waits on the transfers' sockets itself (SocketWaiter) and lets
// libcurl act on one ready socket at a time, so a transfer that completes is handed back at once rather than
// after every other ready transfer has been served too (which, with a hundred answers arriving together, cost
// tens of milliseconds each).
class NetworkEngine {
 public:
  NetworkEngine() {
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 256L);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, watchSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, setTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    cookieShare_ = curl_share_init();
    plainShare_ = curl_share_init();
    for (CURLSH* share : {cookieShare_, plainShare_}) {
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    curl_share_setopt(cookieShare_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    thread_ = std::thread([this] { run(); });
  }

  // Runs the transfer on the network thread and waits for its end.
  void perform(const std::shared_ptr<Transfer>& transfer) {
    {
      std::lock_guard lock(mutex_);
      transfer->abortGeneration = abortGeneration_;
      if (stopping_ || aborted_) {
        transfer->done = true;
        transfer->result = CURLE_ABORTED_BY_CALLBACK;
        return;
      }
      incoming_.push_back(transfer);
      wake();
    }
    std::unique_lock lock(transfer->mutex);
    transfer->finished.wait(lock, [&] { return transfer->done; });
  }

  // Runs `job` on the network thread (the only thread that touches the shares) and waits for it.
  bool runJob(const std::function<void(CURLSH* cookieShare)>& job) {
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    bool finished = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      jobs_.push_back([&, done] {
        job(cookieShare_);
        std::lock_guard doneLock(done->first);
        finished = true;
        done->second.notify_all();
      });
      wake();
    }
    std::unique_lock lock(done->first);
    done->second.wait(lock, [&] { return finished; });
    return true;
  }

  void abortAll() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    ++abortGeneration_;
    wake();
  }

  void resume() {
    std::lock_guard lock(mutex_);
    aborted_ = false;
  }

  bool aborted() {
    std::lock_guard lock(mutex_);
    return aborted_ || stopping_;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      ++abortGeneration_;
      wake();
    }
    thread_.join();
  }

  std::chrono::nanoseconds cpuTime() { return threadCpuTime(thread_); }

 private:
  using Clock = std::chrono::steady_clock;
  // Longest wait without a timer of libcurl's, so that a lost wake-up can never hang the thread.
  static constexpr std::chrono::milliseconds kLongestWait{1000};

  // Called with mutex_ held.
  void wake() { waiter_.wake(); }

  static int watchSocket(CURL* easy, curl_socket_t socket, int what, void* engine, void*) {
    auto& self = *static_cast<NetworkEngine*>(engine);
    if (what == CURL_POLL_REMOVE) {
      self.watched_.erase(socket);
      self.waiter_.forget(socket);
      return 0;
    }
    self.watched_.insert_or_assign(socket, easy);
    self.waiter_.watch(socket, what);
    return 0;
  }

  static int setTimer(CURLM*, long timeoutMs, void* engine) {
    auto& deadline = static_cast<NetworkEngine*>(engine)->timerDeadline_;
    if (timeoutMs < 0) {
      deadline.reset();
    } else {
      deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return 0;
  }

  // Lets libcurl act on `socket` (or on its timers), then hands back every transfer that ended.
  void act(curl_socket_t socket, int events) {
    actOnce(socket, events);
    // TLS reads ahead: whole records already taken off the socket wait in the TLS buffer, where neither the
    // socket's readiness nor libcurl's own test for pending data sees them, so they are served here at once.
    if (socket != CURL_SOCKET_TIMEOUT) {
      while (tlsDataPending(socket)) actOnce(socket, CURL_CSELECT_IN);
      return;
    }
    std::vector<curl_socket_t> pending;
    for (const auto& [watchedSocket, easy] : watched_) {
      if (tlsDataPending(watchedSocket)) pending.push_back(watchedSocket);
    }
    for (curl_socket_t pendingSocket : pending) act(pendingSocket, CURL_CSELECT_IN);
  }

  void actOnce(curl_socket_t socket, int events) {
    int stillRunning = 0;
    curl_multi_socket_action(multi_, socket, events, &stillRunning);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto found = running_.find(message->easy_handle);
      if (found == running_.end()) continue;
      auto transfer = found->second;
      running_.erase(found);
      finish(*transfer, message->data.result);
    }
  }

  // True when the running transfer on `socket` holds decrypted or undecrypted TLS bytes it has not read.
  bool tlsDataPending(curl_socket_t socket) const {
    const auto watched = watched_.find(socket);
    if (watched == watched_.end() || running_.find(watched->second) == running_.end()) return false;
    return zv::tlsDataPending(watched->second);
  }

  // Takes new transfers and jobs, and ends transfers an abort has reached; false once stopping.
  bool takeWork() {
    std::vector<std::shared_ptr<Transfer>> incoming;
    std::vector<std::function<void()>> jobs;
    std::uint64_t generation;
    bool stopping;
    {
      std::lock_guard lock(mutex_);
      incoming.assign(incoming_.begin(), incoming_.end());
      incoming_.clear();
      jobs.swap(jobs_);
      generation = abortGeneration_;
      stopping = stopping_;
    }
    for (auto& job : jobs) job();
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->second->abortGeneration < generation) {
        auto transfer = it->second;
        it = running_.erase(it);
        finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
      } else {
        ++it;
      }
    }
    for (auto& transfer : incoming) {
      if (transfer->abortGeneration < generation) {
        transfer->abortGeneration = generation;  // never added to the multi handle
        finishUnstarted(*transfer);
        continue;
      }
      curl_easy_setopt(transfer->easy, CURLOPT_SHARE, transfer->useCookieStore ? cookieShare_ : plainShare_);
      curl_multi_add_handle(multi_, transfer->easy);
      running_.emplace(transfer->easy, transfer);
    }
    return !stopping;
  }

  void run() {
    nameThisThread("zv-network");
    std::vector<SocketWaiter::Ready> ready;
    while (takeWork()) {
      if (timerDeadline_ && *timerDeadline_ <= Clock::now()) {
        timerDeadline_.reset();
        act(CURL_SOCKET_TIMEOUT, 0);
        continue;  // the timers may have started transfers that want their sockets watched
      }
      auto wait = kLongestWait;
      if (timerDeadline_) {
        wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*timerDeadline_ - Clock::now()));
      }
      waiter_.wait(wait, ready);
      for (const SocketWaiter::Ready& socket : ready) {
        // A socket an earlier action has dropped is not acted on.
        if (watched_.find(socket.socket) == watched_.end()) continue;
        act(socket.socket, socket.curlEvents);
      }
      // A time-out runs the timers at the top.
    }
    for (auto& [easy, transfer] : running_) finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
    running_.clear();
    std::lock_guard lock(mutex_);
    curl_multi_cleanup(multi_);
    curl_share_cleanup(cookieShare_);
    curl_share_cleanup(plainShare_);
    multi_ = nullptr;
  }

  void finish(Transfer& transfer, CURLcode result) {
    curl_multi_remove_handle(multi_, transfer.easy);
    curl_easy_setopt(transfer.easy, CURLOPT_SHARE, nullptr);
    signal(transfer, result);
  }

  void finishUnstarted(Transfer& transfer) { signal(transfer, CURLE_ABORTED_BY_CALLBACK); }

  static void signal(Transfer& transfer, CURLcode result) {
    std::lock_guard lock(transfer.mutex);
    transfer.result = result;
    transfer.done = true;
    transfer.finished.notify_all();
  }

  CURLM* multi_ = nullptr;
  CURLSH* cookieShare_ = nullptr;
  CURLSH* plainShare_ = nullptr;
  SocketWaiter waiter_;  // every socket libcurl asks to watch, and the wake-ups
  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<Transfer>> incoming_;
  std::vector<std::function<void()>> jobs_;
  bool stopping_ = false;
  bool aborted_ = false;
  std::uint64_t abortGeneration_ = 0;
  // Network thread only:
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
  std::unordered_map<curl_socket_t, CURL*> watched_;  // socket -> the transfer that asked for it
  std::optional<Clock::time_point> timerDeadline_;
};

// The engine lives until the process ends; at exit its thread is stopped (waiters fail, memory stays).
NetworkEngine& engine() {
  static NetworkEngine* instance = [] {
    initInternet();
    return new NetworkEngine();
  }();
  static struct Stopper {
    ~Stopper() { instance->stop(); }
  } stopper;
  return *instance;
}

// ---- settings that every transfer reads -----------------------------------------------------------

std::mutex limitsMutex;
InternetLimits currentLimits;

void setMethodAndBody(CURL* easy, const std::string& verb, Transfer& transfer) {
  const std::string& body = transfer.body;
  if (body.empty()) {
    if (verb == "GET") {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (verb == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (verb == "POST") {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }
    return;
  }
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  if (verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
  transfer.headWithBody = verb == "HEAD";
}

HttpResponse failedResponse(TransferError error) {
  HttpResponse response;
  response.error = error;
  return response;
}

TransferError errorOf(Transfer& transfer) {
  if (transfer.bodyTooLarge) return TransferError::TooLarge;
  const CURLcode result = transfer.result;
  if (result == CURLE_WRITE_ERROR && transfer.headComplete) return TransferError::None;
  if (result != CURLE_OK) {
    // A proxy that answered CONNECT with anything but 2xx refused the tunnel (407, 403, ...).
    long connectStatus = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
    if (connectStatus != 0 && connectStatus / 100 != 2) return TransferError::ProxyRefused;
  }
  switch (result) {
    case CURLE_OK:
      return TransferError::None;
    case CURLE_OPERATION_TIMEDOUT:
      return TransferError::TimedOut;
    case CURLE_COULDNT_CONNECT: {
      long osError = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osError);
      if (osErrorIsRefused(osError)) return TransferError::Refused;
      // Taken and dropped at once (a proxy that resets what it accepts) is a broken connection.
      return osErrorIsReset(osError) ? TransferError::Reset : TransferError::Unreachable;
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferError::Unresolved;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return TransferError::Reset;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return TransferError::Tls;
    case CURLE_FILESIZE_EXCEEDED:
      return TransferError::TooLarge;
    case CURLE_PARTIAL_FILE:
      return TransferError::Truncated;
    case CURLE_BAD_CONTENT_ENCODING:
      return TransferError::BadContentEncoding;
    case CURLE_ABORTED_BY_CALLBACK:
      return TransferError::Aborted;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferError::TooManyRedirects;
    case CURLE_PROXY:
      return TransferError::ProxyRefused;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return TransferError::Protocol;
    default:
      return TransferError::Other;
  }
}

// None when the transfer is ready. A setting that decides where the request goes and that libcurl refuses
// (a proxy address longer than it takes, say) fails the transfer: left unset, it would go elsewhere.
TransferError prepare(const HttpRequest& request, Transfer& transfer) {
  InternetLimits limits = internetLimits();
  const bool secure = startsWithIgnoringCase(request.url, "https://");
  const char* scheme = secure ? "https" : "http";
  transfer.url = request.url;
  transfer.body = request.body;
  transfer.useCookieStore = request.useCookieStore;
  transfer.maxBodyBytes =
      request.maxBodyBytes != 0 ? std::min(request.maxBodyBytes, limits.maxBodyBytes) : limits.maxBodyBytes;

  // An empty line would end the head on the wire, so blank lines are left out.
  std::vector<std::string> lines;
  lines.reserve(request.headerLines.size());
  for (const std::string& line : request.headerLines) {
    if (!trimmedView(line).empty()) lines.push_back(line);
  }
  std::vector<std::string> wireLines;
  for (const std::string& line : lines) {
    // libcurl writes the length of the body it actually sends, also after a redirect has turned a POST
    // into a GET without one; a caller's own line would outlive the body and make the server wait.
    if (isHeaderNamed(line, "Content-Length")) continue;
    std::size_t colon = line.find(':');
    // curl drops "Name:" with no value; "Name;" sends it empty.
    if (colon != std::string::npos && trimmedView(std::string_view(line).substr(colon + 1)).empty()) {
      wireLines.push_back(line.substr(0, colon) + ";");
    } else {
      wireLines.push_back(line);
    }
  }
  // Nothing of libcurl's own beyond what the caller composed.
  if (!hasHeaderNamed(lines, "Accept")) wireLines.emplace_back("Accept:");
  if (!hasHeaderNamed(lines, "Content-Type")) wireLines.emplace_back("Content-Type:");
  wireLines.emplace_back("Expect:");
  for (const std::string& line : wireLines) {
    curl_slist* grown = curl_slist_append(transfer.headerList, line.c_str());
    if (grown == nullptr) return TransferError::Other;
    transfer.headerList = grown;
  }

  CURL* easy = transfer.easy = curl_easy_init();
  if (easy == nullptr) return TransferError::Other;
  if (curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str()) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK) {
    return TransferError::Other;
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedBytesPerSecond));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.transferDeadline.count() * 1000));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBodyBytes));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(limits.longestIdleReuse.count()));
  if (!limits.reuseConnections) {
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  }
  if (!request.agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.agent.c_str());
  const std::string& proxy = request.proxyUrl;
  // "" also keeps environment proxies out.
  if (curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str()) != CURLE_OK) return TransferError::ProxyUnusable;
  // Through a proxy the connect phase also waits for the proxy's answer to CONNECT, where the low-speed
  // limit does not reach: a proxy that takes the connection and says nothing ends by the stall limit.
  const auto connectTimeout =
      proxy.empty() ? limits.connectTimeout : std::min(limits.connectTimeout, limits.stallTimeout);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count() * 1000));
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  const bool follow = request.followRedirects;
  if (curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects) != CURLE_OK) {
    return TransferError::Other;
  }
  // A body that went out over TLS never follows a redirect to plain HTTP (a 307 would resend it there).
  const bool toOtherScheme = request.redirectsMayChangeScheme && !(secure && !transfer.body.empty());
  if (curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, toOtherScheme ? "http,https" : scheme) != CURLE_OK)
    return TransferError::Other;

  transfer.trust = verifyServersOf(easy);
  if (transfer.useCookieStore) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");

  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  transfer.followsRedirects = follow;
  setMethodAndBody(easy, request.verb, transfer);
  return TransferError::None;
}

// "domain  include-subdomains  path  secure  expiry  name  value" for the cookie engine; empty when
// the cookie cannot be stored (no name, or a domain attribute that does not cover the URL's host).
std::string netscapeCookieLine(const std::string& url, const std::string& name, const std::string& data) {
  if (trimmedView(name).empty() || name.find_first_of("\t\r\n") != std::string::npos ||
      data.find_first_of("\t\r\n") != std::string::npos) {
    return {};
  }
  std::string_view rest = url;
  std::size_t schemeEnd = rest.find("://");
  const bool secureUrl =
      equalsIgnoringCase(rest.substr(0, schemeEnd == std::string_view::npos ? 0 : schemeEnd), "https");
  if (schemeEnd != std::string_view::npos) rest.remove_prefix(schemeEnd + 3);
  std::string host = lowerText(rest.substr(0, rest.find_first_of(":/?#")));
  if (host.empty()) return {};

  const std::size_t semicolon = data.find(';');
  const std::string_view value = trimmedView(std::string_view(data).substr(0, semicolon));
  const std::vector<std::string_view> attributes =
      semicolon == std::string::npos ? std::vector<std::string_view>()
                                     : splitAny(std::string_view(data).substr(semicolon + 1), ";");
  std::string domain = host;
  bool includeSubdomains = false;
  std::string path = "/";
  bool secure = false;
  long long expiry = 0;
  for (std::string_view piece : attributes) {
    std::string_view attribute = trimmedView(piece);
    std::size_t equals = attribute.find('=');
    std::string key = lowerText(trimmedView(attribute.substr(0, equals)));
    std::string attributeValue(equals == std::string_view::npos ? ""
                                                                : trimmedView(attribute.substr(equals + 1)));
    if (key == "domain" && !attributeValue.empty()) {
      std::string wanted = lowerText(attributeValue);
      if (wanted.front() == '.') wanted.erase(0, 1);
      const bool covers =
          host == wanted || (host.size() > wanted.size() &&
                             host.compare(host.size() - wanted.size(), wanted.size(), wanted) == 0 &&
                             host[host.size() - wanted.size() - 1] == '.');
      if (!covers) return {};
      domain = "." + wanted;
      includeSubdomains = true;
    } else if (key == "path" && !attributeValue.empty()) {
      path = attributeValue;
    } else if (key == "secure") {
      secure = true;
    } else if (key == "max-age") {
      long long seconds = std::atoll(attributeValue.c_str());
      expiry = seconds <= 0 ? 1 : static_cast<long long>(std::time(nullptr)) + seconds;
    } else if (key == "expires" && expiry == 0) {
      time_t when = curl_getdate(attributeValue.c_str(), nullptr);
      if (when != -1) expiry = when <= 0 ? 1 : static_cast<long long>(when);
    }
  }
  if (secure && !secureUrl) return {};
  return domain + "\t" + (includeSubdomains ? "TRUE" : "FALSE") + "\t" + path + "\t" +
         (secure ? "TRUE" : "FALSE") + "\t" + std::to_string(expiry) + "\t" + std::string(trimmedView(name)) +
         "\t" + std::string(value);
}

}  // namespace

void initInternet() {
  static std::once_flag once;
  std::call_once(once, [] {
    keepTlsLibraryForTheProcess();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

Internet& systemInternet() {
  static Internet* instance = [] {
    engine();
    return new Internet();
  }();
  return *instance;
}

HttpResponse Internet::perform(HttpRequest request) {
  auto transfer = std::make_shared<Transfer>();
  if (const TransferError refused = prepare(request, *transfer); refused != TransferError::None)
    return failedResponse(refused);
  engine().perform(transfer);
  transfer->response.error = errorOf(*transfer);
  return std::move(transfer->response);
}

bool Internet::setCookie(const std::string& url, const std::string& name, const std::string& data) {
  std::string line = netscapeCookieLine(url, name, data);
  if (line.empty()) return false;
  bool stored = false;
  engine().runJob([&](CURLSH* cookieShare) {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return;
    curl_easy_setopt(easy, CURLOPT_SHARE, cookieShare);
    stored = curl_easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
    curl_easy_setopt(easy, CURLOPT_SHARE, nullptr);
    curl_easy_cleanup(easy);
  });
  return stored;
}

InternetLimits internetLimits() {
  std::lock_guard lock(limitsMutex);
  return currentLimits;
}

void setInternetLimits(const InternetLimits& limits) {
  std::lock_guard lock(limitsMutex);
  currentLimits = limits;
}

void abortInternetTransfers() {
  engine().abortAll();
}

void resumeInternetTransfers() {
  engine().resume();
}

std::chrono::nanoseconds networkThreadCpuTime() {
  return engine().cpuTime();
}

std::string transferErrorText(TransferError error) {
  switch (error) {
    case TransferError::None:
      return {};
    case TransferError::TimedOut:
      return gbk("连接超时");
    case TransferError::Refused:
      return gbk("连接被拒绝");
    case TransferError::Unreachable:
      return gbk("无法访问服务器");
    case TransferError::Unresolved:
      return gbk("无法解析主机名");
    case TransferError::Reset:
      return gbk("连接中断");
    case TransferError::Tls:
      return gbk("安全连接失败");
    case TransferError::TooLarge:
      return gbk("内容超过大小限制");
    case TransferError::Truncated:
      return gbk("内容不完整");
    case TransferError::BadContentEncoding:
      return gbk("内容无法解码");
    case TransferError::Protocol:
      return gbk("应答格式错误");
    case TransferError::TooManyRedirects:
      return gbk("重定向次数过多");
    case TransferError::ProxyRefused:
      return gbk("代理服务器拒绝连接");
    case TransferError::ProxyUnusable:
      return gbk("代理设置无法使用");
    case TransferError::Aborted:
      return gbk("传输已中止");
    case TransferError::Other:
      break;
  }
  return gbk("请求失败");
}

void HttpResponse::addHeaderLine(std::string_view line) {
  const bool statusLine = line.substr(0, 5) == "HTTP/";
  if (statusLine) {
    headers.clear();
    fields_.clear();
    status = line.size() >= 12 ? std::atoi(std::string(line.substr(9, 3)).c_str()) : 0;
  }
  const std::size_t lineStart = headers.size();
  headers.append(line);
  if (statusLine) return;
  const std::string_view content = std::string_view(headers).substr(lineStart);
  const std::size_t colon = content.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = trimmedView(content.substr(0, colon));
  std::string_view value = content.substr(colon + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  value = trimmedView(value);
  const auto offset = [&](std::string_view part) {
    return static_cast<std::uint32_t>(part.data() - headers.data());
  };
  fields_.push_back({offset(name), static_cast<std::uint32_t>(name.size()), offset(value),
                     static_cast<std::uint32_t>(value.size())});
}

void HttpResponse::addHeaderLines(std::string_view block) {
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::size_t length = end == std::string_view::npos ? block.size() : end + 1;
    addHeaderLine(block.substr(0, length));
    block.remove_prefix(length);
  }
}

std::string HttpResponse::headerValue(std::string_view name) const {
  std::string value;
  for (const Field& field : fields_) {
    const std::string_view fieldName(headers.data() + field.nameStart, field.nameLength);
    if (!equalsIgnoringCase(fieldName, name)) continue;
    const std::string_view fieldValue(headers.data() + field.valueStart, field.valueLength);
    // Repeated lines of one header form one comma-separated list.
    if (!value.empty() && !fieldValue.empty()) value += ", ";
    value += fieldValue;
  }
  return value;
}

}  // namespace zv
