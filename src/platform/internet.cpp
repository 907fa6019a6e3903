#include "platform/internet.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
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
#include "support/text.h"

namespace zv {
namespace {

constexpr long kMaxRedirects = 30;
constexpr const char* kSystemCaFallback = "/etc/ssl/certs/ca-certificates.crt";

struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using TrustStore = std::shared_ptr<X509_STORE>;

// ---- header text ---------------------------------------------------------------------------------

// Header whitespace: spaces and tabs.
std::string_view trimmedView(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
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

std::vector<std::string_view> headerLines(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    lines.push_back(block.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool isHeaderNamed(std::string_view line, std::string_view name) {
  std::size_t colon = line.find(':');
  return colon != std::string_view::npos && lowerText(trimmedView(line.substr(0, colon))) == lowerText(name);
}

bool hasHeaderNamed(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return isHeaderNamed(line, name); });
}

// Bytes a request line cannot carry as they are (controls, space, DEL) are percent-encoded.
std::string wireSafeTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (unsigned char c : target) {
    if (c <= 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---- handles --------------------------------------------------------------------------------------

struct HandleObject {
  virtual ~HandleObject() = default;
};

struct SessionObject : HandleObject {
  std::string agent;
  InternetAccess access = InternetAccess::Direct;
  std::optional<std::string> proxyList;
  std::optional<std::string> bypassList;
};

struct ConnectionObject : HandleObject {
  SessionObject session;
  std::string host;
  int port = 0;
  std::optional<std::string> userName;
  std::optional<std::string> password;
};

struct RequestObject : HandleObject {
  ConnectionObject connection;
  std::string verb;
  std::string objectName;
  std::uint32_t flags = 0;
  std::vector<std::string> addedHeaders;
  bool sent = false;
  bool succeeded = false;
  std::string body;
  std::size_t readOffset = 0;
  std::string rawHeaders;
};

class HandleTable {
 public:
  InternetHandle add(std::unique_ptr<HandleObject> object) {
    std::lock_guard lock(mutex_);
    HandleObject* raw = object.get();
    objects_.emplace(raw, std::move(object));
    return reinterpret_cast<InternetHandle>(raw);
  }
  template <typename T>
  T* find(InternetHandle handle) {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(reinterpret_cast<HandleObject*>(handle));
    return found == objects_.end() ? nullptr : dynamic_cast<T*>(found->second.get());
  }
  bool remove(InternetHandle handle) {
    std::unique_ptr<HandleObject> removed;
    std::lock_guard lock(mutex_);
    auto found = objects_.find(reinterpret_cast<HandleObject*>(handle));
    if (found == objects_.end()) return false;
    removed = std::move(found->second);
    objects_.erase(found);
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<HandleObject*, std::unique_ptr<HandleObject>> objects_;
};

// ---- transfers ------------------------------------------------------------------------------------

struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::string url;
  std::string body;  // the request body; curl reads it in place
  TrustStore trustStore;
  bool useCookieStore = true;
  std::size_t maxBodyBytes = 0;
  std::uint64_t abortGeneration = 0;

  std::string responseBody;
  std::string responseHeaders;
  bool bodyTooLarge = false;
  // A HEAD request with a body goes out as a custom verb, so libcurl would wait for a body that never
  // comes: the transfer is ended at the end of the final head instead.
  bool headWithBody = false;
  bool followsRedirects = false;
  int status = 0;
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
  if (transfer->responseBody.size() + bytes > transfer->maxBodyBytes) {
    transfer->bodyTooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  transfer->responseBody.append(data, bytes);
  return bytes;
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Each response of a redirect chain (and a 100 Continue) starts over: the last one counts.
  if (line.substr(0, 5) == "HTTP/") {
    transfer->responseHeaders.clear();
    transfer->status = line.size() >= 12 ? std::atoi(std::string(line.substr(9, 3)).c_str()) : 0;
    transfer->hasLocation = false;
  } else if (lowerText(line.substr(0, 9)) == "location:") {
    transfer->hasLocation = true;
  } else if (lowerText(line.substr(0, 15)) == "content-length:") {
    const long long announced = std::atoll(std::string(line.substr(15)).c_str());
    if (announced > 0 && static_cast<unsigned long long>(announced) <= transfer->maxBodyBytes) {
      transfer->responseBody.reserve(static_cast<std::size_t>(announced));
    }
  }
  transfer->responseHeaders.append(line);
  if (transfer->headWithBody && (line == "\r\n" || line == "\n") && transfer->status / 100 != 1 &&
      !(transfer->followsRedirects && transfer->status / 100 == 3 && transfer->hasLocation)) {
    transfer->headComplete = true;
    return 0;
  }
  return size * count;
}

// Runs every transfer of the process on one thread, through libcurl's socket interface: the thread
// waits on the transfers' sockets itself (epoll, so a wait costs the same for 1 or 200 connections) and lets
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
    if (::pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe_[0] = wakePipe_[1] = -1;
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (wakePipe_[0] >= 0) {
      epoll_event wakeEvent{};
      wakeEvent.events = EPOLLIN;
      wakeEvent.data.fd = wakePipe_[0];
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakePipe_[0], &wakeEvent);
    }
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

  std::chrono::nanoseconds cpuTime() {
    clockid_t clock;
    timespec spent{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &spent) != 0) {
      return {};
    }
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Longest wait without a timer of libcurl's, so that a lost wake-up can never hang the thread.
  static constexpr std::chrono::milliseconds kLongestWait{1000};

  // Called with mutex_ held; a full pipe already holds a wake-up.
  void wake() {
    if (wakePipe_[1] < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &byte, 1);
  }

  void drainWakePipe() {
    char bytes[64];
    while (::read(wakePipe_[0], bytes, sizeof bytes) > 0) {
    }
  }

  static int watchSocket(CURL*, curl_socket_t socket, int what, void* engine, void*) {
    auto& self = *static_cast<NetworkEngine*>(engine);
    if (what == CURL_POLL_REMOVE) {
      self.watched_.erase(socket);
      ::epoll_ctl(self.epoll_, EPOLL_CTL_DEL, socket, nullptr);  // fails harmlessly once it is closed
      return 0;
    }
    epoll_event event{};
    if (what & CURL_POLL_IN) event.events |= EPOLLIN;
    if (what & CURL_POLL_OUT) event.events |= EPOLLOUT;
    event.data.fd = socket;
    const bool known = self.watched_.insert_or_assign(socket, what).second == false;
    // A closed socket leaves the set by itself, and its number may come back for a new one.
    if (!known || ::epoll_ctl(self.epoll_, EPOLL_CTL_MOD, socket, &event) != 0) {
      ::epoll_ctl(self.epoll_, EPOLL_CTL_ADD, socket, &event);
    }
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
    pthread_setname_np(pthread_self(), "zv-network");
    constexpr int kEventsPerWait = 128;
    epoll_event events[kEventsPerWait];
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
      const int ready = ::epoll_wait(epoll_, events, kEventsPerWait,
                                     static_cast<int>(std::max<long long>(0, wait.count())));
      for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wakePipe_[0]) {
          drainWakePipe();
          continue;
        }
        // A socket an earlier action has dropped is not acted on.
        if (watched_.find(fd) == watched_.end()) continue;
        const std::uint32_t happened = events[i].events;
        int flags = 0;
        if (happened & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) flags |= CURL_CSELECT_IN;
        if (happened & EPOLLOUT) flags |= CURL_CSELECT_OUT;
        if (happened & EPOLLERR) flags |= CURL_CSELECT_ERR;
        act(fd, flags);
      }
      // A time-out runs the timers at the top; EINTR just goes round again.
    }
    for (auto& [easy, transfer] : running_) finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
    running_.clear();
    std::lock_guard lock(mutex_);
    curl_multi_cleanup(multi_);
    curl_share_cleanup(cookieShare_);
    curl_share_cleanup(plainShare_);
    multi_ = nullptr;
    for (int& end : wakePipe_) {
      if (end >= 0) ::close(end);
      end = -1;
    }
    if (epoll_ >= 0) ::close(epoll_);
    epoll_ = -1;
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
  int wakePipe_[2] = {-1, -1};
  int epoll_ = -1;  // the wake-up pipe and every socket libcurl asks to watch
  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<Transfer>> incoming_;
  std::vector<std::function<void()>> jobs_;
  bool stopping_ = false;
  bool aborted_ = false;
  std::uint64_t abortGeneration_ = 0;
  // Network thread only:
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running_;
  std::unordered_map<curl_socket_t, int> watched_;  // socket -> CURL_POLL_IN / OUT / INOUT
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

// The system's CA certificates plus those of the extra file of the settings (when it names one and
// can be read), built once per extra file and handed to every TLS context, so that a new connection
// costs its handshake and not a reload of the system bundle.
TrustStore trustStore() {
  static std::mutex mutex;
  static std::optional<std::string> storeFor;
  static TrustStore store;
  const std::string extraFile = settings().caFile;
  std::lock_guard lock(mutex);
  if (storeFor == extraFile && store) return store;
  storeFor = extraFile;
  TrustStore built(X509_STORE_new(), StoreDeleter());
  const char* systemFile = nullptr;
  std::string systemPath = kSystemCaFallback;
  if (CURL* probe = curl_easy_init()) {
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile != nullptr) {
      systemPath = systemFile;
    }
    curl_easy_cleanup(probe);
  }
  X509_STORE_load_file(built.get(), systemPath.c_str());
  if (!extraFile.empty()) X509_STORE_load_file(built.get(), extraFile.c_str());
  store = built;
  return store;
}

CURLcode useTrustStore(CURL*, void* sslContext, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

// The curl proxy for a request of `scheme` from a session's proxy list; empty for a direct connection.
std::string proxyFor(const SessionObject& session, std::string_view scheme) {
  if (session.access != InternetAccess::Proxy || !session.proxyList) return {};
  std::string forScheme, forAll, socks;
  for (std::string_view entry : splitAny(*session.proxyList, " ;")) {
    std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (forAll.empty()) forAll = entry;
      continue;
    }
    std::string name = lowerText(entry.substr(0, equals));
    std::string_view value = entry.substr(equals + 1);
    if (name == scheme && forScheme.empty()) forScheme = value;
    if (name == "socks" && socks.empty()) socks = "socks4a://" + std::string(value);
  }
  std::string chosen = !forScheme.empty() ? forScheme : forAll;
  if (chosen.empty()) return socks;
  return chosen.find("://") == std::string::npos ? "http://" + chosen : chosen;
}

std::string noProxyFor(const SessionObject& session) {
  if (!session.bypassList) return {};
  std::string hosts;
  for (std::string_view entry : splitAny(*session.bypassList, " ;,")) {
    if (entry == "<local>") continue;
    if (!hosts.empty()) hosts += ',';
    hosts += entry;
  }
  return hosts;
}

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

class CurlInternet final : public Internet {
 public:
  InternetHandle open(const std::string& agent, InternetAccess access,
                      const std::optional<std::string>& proxyList,
                      const std::optional<std::string>& bypassList) override {
    if (engine().aborted()) return 0;
    auto session = std::make_unique<SessionObject>();
    session->agent = agent;
    session->access = access;
    session->proxyList = proxyList;
    session->bypassList = bypassList;
    return handles_.add(std::move(session));
  }

  InternetHandle connect(InternetHandle sessionHandle, const std::string& host, int port,
                         const std::optional<std::string>& userName,
                         const std::optional<std::string>& password) override {
    auto* session = handles_.find<SessionObject>(sessionHandle);
    if (session == nullptr || host.empty() || port < 0 || port > 65535 || engine().aborted()) return 0;
    auto connection = std::make_unique<ConnectionObject>();
    connection->session = *session;
    connection->host = host;
    connection->port = port;
    connection->userName = userName;
    connection->password = password;
    return handles_.add(std::move(connection));
  }

  InternetHandle openRequest(InternetHandle connectionHandle, const std::string& verb,
                             const std::string& objectName, const std::string& /*version: always 1.1*/,
                             std::uint32_t flags) override {
    auto* connection = handles_.find<ConnectionObject>(connectionHandle);
    if (connection == nullptr || verb.empty() || engine().aborted()) return 0;
    auto request = std::make_unique<RequestObject>();
    request->connection = *connection;
    request->verb = verb;
    request->objectName = objectName.empty() ? "/" : objectName;
    request->flags = flags;
    return handles_.add(std::move(request));
  }

  bool addRequestHeaders(InternetHandle requestHandle, const std::string& headers) override {
    auto* request = handles_.find<RequestObject>(requestHandle);
    if (request == nullptr) return false;
    for (std::string_view line : headerLines(headers)) {
      if (!trimmedView(line).empty()) request->addedHeaders.emplace_back(line);
    }
    return true;
  }

  bool sendRequest(InternetHandle requestHandle, const std::string& headers, std::string_view body) override {
    auto* request = handles_.find<RequestObject>(requestHandle);
    if (request == nullptr) return false;
    request->sent = true;
    request->succeeded = false;
    request->body.clear();
    request->rawHeaders.clear();
    request->readOffset = 0;

    auto transfer = std::make_shared<Transfer>();
    if (!prepare(*request, headers, body, *transfer)) return false;
    engine().perform(transfer);
    const bool headEnded = transfer->headComplete && transfer->result == CURLE_WRITE_ERROR;
    if ((transfer->result != CURLE_OK && !headEnded) || transfer->bodyTooLarge) return false;
    request->succeeded = true;
    request->body = std::move(transfer->responseBody);
    request->rawHeaders = std::move(transfer->responseHeaders);
    return true;
  }

  bool readFile(InternetHandle requestHandle, char* buffer, std::size_t size,
                std::size_t& bytesRead) override {
    bytesRead = 0;
    auto* request = handles_.find<RequestObject>(requestHandle);
    if (request == nullptr || !request->succeeded) return false;
    bytesRead = std::min(size, request->body.size() - request->readOffset);
    std::memcpy(buffer, request->body.data() + request->readOffset, bytesRead);
    request->readOffset += bytesRead;
    return true;
  }

  bool queryRawHeaders(InternetHandle requestHandle, char* buffer, std::size_t& length) override {
    auto* request = handles_.find<RequestObject>(requestHandle);
    if (request == nullptr || !request->succeeded) return false;
    const std::string& block = request->rawHeaders;
    if (block.size() + 1 > length) {
      length = block.size() + 1;
      return false;
    }
    std::memcpy(buffer, block.data(), block.size());
    buffer[block.size()] = '\0';
    length = block.size();
    return true;
  }

  bool closeHandle(InternetHandle handle) override { return handles_.remove(handle); }

  bool setCookie(const std::string& url, const std::string& name, const std::string& data) override {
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

 private:
  static bool prepare(const RequestObject& request, const std::string& headerBlock, std::string_view body,
                      Transfer& transfer) {
    InternetLimits limits = internetLimits();
    const ConnectionObject& connection = request.connection;
    const bool secure = (request.flags & kFlagSecure) != 0;
    const char* scheme = secure ? "https" : "http";
    int port = connection.port != 0 ? connection.port : (secure ? 443 : 80);
    transfer.url =
        std::string(scheme) + "://" + connection.host + ":" + std::to_string(port) +
        wireSafeTarget(request.objectName.front() == '/' ? request.objectName : "/" + request.objectName);
    transfer.body.assign(body);
    transfer.useCookieStore = (request.flags & kFlagNoCookies) == 0;
    transfer.maxBodyBytes = limits.maxBodyBytes;

    // Header lines: those added to the request, then the block; an empty line would end the head on
    // the wire, so empty lines are left out.
    std::vector<std::string> lines = request.addedHeaders;
    for (std::string_view line : headerLines(headerBlock)) {
      if (!trimmedView(line).empty()) lines.emplace_back(line);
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
      if (grown == nullptr) return false;
      transfer.headerList = grown;
    }

    CURL* easy = transfer.easy = curl_easy_init();
    if (easy == nullptr) return false;
    curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(limits.connectTimeout.count() * 1000));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.lowSpeedBytesPerSecond));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.transferDeadline.count() * 1000));
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    if (!limits.reuseConnections) {
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    if (!connection.session.agent.empty()) {
      curl_easy_setopt(easy, CURLOPT_USERAGENT, connection.session.agent.c_str());
    }
    const std::string proxy = proxyFor(connection.session, scheme);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());  // "" also keeps environment proxies out
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxyFor(connection.session).c_str());
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (connection.userName || connection.password) {
      curl_easy_setopt(easy, CURLOPT_USERNAME, connection.userName.value_or("").c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, connection.password.value_or("").c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    }

    const bool follow = (request.flags & kFlagNoAutoRedirect) == 0;
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A body that went out over TLS never follows a redirect to plain HTTP (a 307 would resend it there).
    const bool toOtherScheme =
        (request.flags & (secure ? kFlagIgnoreRedirectToHttp : kFlagIgnoreRedirectToHttps)) != 0 &&
        !(secure && !transfer.body.empty());
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, toOtherScheme ? "http,https" : scheme);

    transfer.trustStore = trustStore();
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);  // the store below replaces libcurl's own loading
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, useTrustStore);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, transfer.trustStore.get());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (transfer.useCookieStore) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");

    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    transfer.followsRedirects = follow;
    setMethodAndBody(easy, request.verb, transfer);
    return true;
  }

  // "domain  include-subdomains  path  secure  expiry  name  value" for the cookie engine; empty when
  // the cookie cannot be stored (no name, or a domain attribute that does not cover the URL's host).
  static std::string netscapeCookieLine(const std::string& url, const std::string& name,
                                        const std::string& data) {
    if (trimmedView(name).empty() || name.find_first_of("\t\r\n") != std::string::npos ||
        data.find_first_of("\t\r\n") != std::string::npos) {
      return {};
    }
    std::string_view rest = url;
    std::size_t schemeEnd = rest.find("://");
    const bool secureUrl =
        lowerText(rest.substr(0, schemeEnd == std::string_view::npos ? 0 : schemeEnd)) == "https";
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
      std::string attributeValue(
          equals == std::string_view::npos ? "" : trimmedView(attribute.substr(equals + 1)));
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
           (secure ? "TRUE" : "FALSE") + "\t" + std::to_string(expiry) + "\t" +
           std::string(trimmedView(name)) + "\t" + std::string(value);
  }

  HandleTable handles_;
};

}  // namespace

void initInternet() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Internet& systemInternet() {
  static CurlInternet* instance = [] {
    engine();
    return new CurlInternet();
  }();
  return *instance;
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

}  // namespace zv
