/*
 * Runs an HTTP CONNECT proxy on loopback that tunnels to a single local port. One thread accepts
 * connections and may drop some by the fault plan; each of the others gets a detached thread that
 * reads the request head, checks it, connects to the site and relays bytes until both directions
 * have ended. The tunnel's local port is registered before the client is told it is open, so the
 * site can tell which proxy a connection came through. Stopping sets a flag that the polling loops
 * notice, then waits for the count of active connections to reach zero.
 */
#include "connect_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zv::devserver {
namespace {

// Checked after each read of up to 4096 bytes, and just while the end of the head has not been
// found.
constexpr size_t kMaxHeadBytes = 16 * 1024;
// Covers the whole head, not each read, so a client sending one byte at a time cannot stretch it.
constexpr auto kHeadTimeout = std::chrono::seconds(30);
constexpr int kPollMs = 100;  // how soon a waiting connection notices the stop
constexpr size_t kRelayBuffer = 64 * 1024;

// Lingering on with a time of zero makes close discard unsent data and send a reset instead of a
// normal FIN.
void closeWithReset(int socket) {
  linger abort{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(socket);
}

// Repeats after partial sends and waits up to a second for room if the socket would block.
// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE, which would end the
// process.
bool sendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{socket, POLLOUT, 0};
      if (::poll(&wait, 1, 1000) <= 0) return false;
      continue;
    }
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Each line in extraHeaders must bring its own CRLF. The result of the send is ignored because the
// callers close the connection next.
void answer(int socket, const char* statusLine, const char* extraHeaders = "") {
  std::string reply = std::string("HTTP/1.1 ") + statusLine + "\r\n" + extraHeaders +
                      "Content-Length: 0\r\nConnection: close\r\n\r\n";
  sendAll(socket, reply);
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of a header in a request head, or empty; names compare ignoring case.
std::string headerValue(const std::string& head, std::string_view name) {
  // The search starts at the first CRLF, which skips the request line. The head ends in a CRLF
  // with nothing behind it, and that ends the loop. If a header is repeated, the first one wins.
  const std::string wanted = lowered(name) + ":";
  size_t line = head.find("\r\n");
  while (line != std::string::npos && line + 2 < head.size()) {
    size_t start = line + 2;
    line = head.find("\r\n", start);
    std::string_view text(head.data() + start, (line == std::string::npos ? head.size() : line) - start);
    if (lowered(text.substr(0, std::min(text.size(), wanted.size()))) == wanted) {
      std::string_view value = text.substr(wanted.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return std::string(value);
    }
  }
  return {};
}

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 5 input bytes need 4 * 2 + 1
  // = 9, and the resize to the returned length of 8 drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(std::max(length, 0)));
  return out;
}

// For a socket connected to the site, this is the port the site sees as its peer. Returns -1 on
// failure.
int localPortOf(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
  return ntohs(address.sin_port);
}

int connectToSite(int port) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  int yes = 1;
  // Without this, small pieces of a tunnel could be held back while earlier ones wait for their
  // acknowledgement.
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return socket;
}

// One direction of a tunnel: bytes read from `from` wait in the buffer until `to` takes them.
struct Flow {
  int from;
  int to;
  std::atomic<uint64_t>& counted;
  std::vector<char> buffer = std::vector<char>(kRelayBuffer);
  // The bytes from begin up to end are still to be sent. A new read happens just when none are
  // left, so it can start at the front again.
  size_t begin = 0;
  size_t end = 0;
  bool ended = false;     // `from` sent its FIN
  bool passedOn = false;  // and the FIN went on to `to`
  bool pending() const { return end > begin; }
};

}  // namespace

ConnectProxy::ConnectProxy(ConnectProxyOptions options, TunnelRegistry& registry)
    : options_(std::move(options)),
      registry_(registry),
      traffic_(std::make_shared<ProxyTraffic>(options_.faults)) {
  // Encoded once here, so each request is compared with the ready token.
  if (options_.credentials) expectedAuthorization_ = base64(*options_.credentials);
  registry_.addProxy(traffic_);
}

ConnectProxy::~ConnectProxy() {
  stop(std::chrono::seconds(2));
  // stop has joined the accept thread, so nothing polls the listener any more.
  if (listener_ >= 0) ::close(listener_);
}

// Has to succeed before start, since acceptLoop polls this socket. With port 0 the system picks
// one, so the real port is read back and returned; -1 means failure.
int ConnectProxy::bind(std::string& error) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options_.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0) {
    error = std::strerror(errno);
    return -1;
  }
  traffic_->port = localPortOf(listener_);
  return traffic_->port;
}

void ConnectProxy::start() {
  // Set before the thread exists, because acceptLoop measures the down time from it.
  started_ = std::chrono::steady_clock::now();
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// Joining the accept thread first means no connection can be added while the count runs down.
// False means some were still active at the limit. A second call is harmless, so the destructor
// can follow an explicit stop.
bool ConnectProxy::stop(std::chrono::milliseconds limit) {
  stopping_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  std::unique_lock lock(mutex_);
  return allEnded_.wait_for(lock, limit, [this] { return active_ == 0; });
}

void ConnectProxy::acceptLoop() {
  uint64_t number = 0;
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, kPollMs) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++traffic_->connections;
    const bool inDownTime = std::chrono::steady_clock::now() - started_ < traffic_->plan.proxyDownFor;
    // During the down time the right side is not evaluated, so the numbering for the fault draws
    // begins at 0 with the first connection after it.
    if (inDownTime || FaultDraw::hit(number++, traffic_->plan.proxyDown)) {
      ++traffic_->dropped;
      closeWithReset(client);  // a proxy that is down: the connection ends before a word is said
      continue;
    }
    {
      std::lock_guard guard(mutex_);
      // Counted before the thread is created; otherwise stop could see zero while a connection was
      // just starting.
      ++active_;
    }
    std::thread([this, client] {
      serve(client);
      std::lock_guard guard(mutex_);
      // Notified under the lock, so stop cannot return and let the object go while notify_all is
      // still running.
      if (--active_ == 0) allEnded_.notify_all();
    }).detach();
  }
}

// Returns false on a stop, the deadline, an error, an early close or an oversized head. The short
// poll is what lets it notice a stop.
bool ConnectProxy::readRequestHead(int client, std::string& head, std::string& rest) {
  const auto deadline = std::chrono::steady_clock::now() + kHeadTimeout;
  std::string received;
  char buffer[4096];
  while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
    pollfd wait{client, POLLIN, 0};
    int ready = ::poll(&wait, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    received.append(buffer, static_cast<size_t>(got));
    size_t end = received.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The head keeps the CRLF of its last header line and loses the blank line: "A: b\r\n\r\nXY"
      // has its end at 4 and gives "A: b\r\n" and "XY".
      head = received.substr(0, end + 2);
      rest = received.substr(end + 4);
      return true;
    }
    if (received.size() > kMaxHeadBytes) return false;
  }
  return false;
}

// Without configured credentials everyone is let in. The scheme name compares ignoring case, the
// token exactly.
bool ConnectProxy::authorized(const std::string& head) const {
  if (!options_.credentials) return true;
  const std::string value = headerValue(head, "Proxy-Authorization");
  if (value.size() < 6 || lowered(std::string_view(value).substr(0, 6)) != "basic ") return false;
  std::string_view token = std::string_view(value).substr(6);
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  // Lengths are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return token.size() == expectedAuthorization_.size() &&
         CRYPTO_memcmp(token.data(), expectedAuthorization_.data(), token.size()) == 0;
}

// Owns the client socket and closes it on each way out. The checks run from the form of the
// request to the method, the credentials and the target, and the site is contacted after they
// pass.
void ConnectProxy::serve(int client) {
  std::string head;
  std::string early;  // bytes the client sent after the request head, meant for the site
  if (!readRequestHead(client, head, early)) {
    ::close(client);
    return;
  }
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  const size_t firstSpace = requestLine.find(' ');
  const size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string::npos || secondSpace == std::string::npos ||
      requestLine.compare(secondSpace + 1, 5, "HTTP/") != 0) {
    ++traffic_->refused;
    answer(client, "400 Bad Request");
    ::close(client);
    return;
  }
  if (requestLine.substr(0, firstSpace) != "CONNECT") {
    ++traffic_->refused;
    answer(client, "405 Method Not Allowed", "Allow: CONNECT\r\n");
    ::close(client);
    return;
  }
  if (!authorized(head)) {
    ++traffic_->unauthorized;
    answer(client, "407 Proxy Authentication Required",
           "Proxy-Authenticate: Basic realm=\"zelvoran-devserver\"\r\n");
    ::close(client);
    return;
  }
  // In "CONNECT localhost:8443 HTTP/1.1" the spaces are at 7 and 22, so 14 characters are taken
  // from 8. A target without a colon gets an empty host and is refused below.
  const std::string target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const size_t colon = target.rfind(':');
  const std::string host = lowered(target.substr(0, colon == std::string::npos ? 0 : colon));
  const std::string port = colon == std::string::npos ? std::string() : target.substr(colon + 1);
  if ((host != "127.0.0.1" && host != "localhost") || port != std::to_string(options_.searchPort)) {
    ++traffic_->refused;
    answer(client, "403 Forbidden");
    ::close(client);
    return;
  }
  int site = connectToSite(options_.searchPort);
  if (site < 0) {
    ++traffic_->refused;
    answer(client, "502 Bad Gateway");
    ::close(client);
    return;
  }
  // Known to the site before the client can send a byte through the tunnel.
  const int tunnelPort = localPortOf(site);
  registry_.openTunnel(tunnelPort, traffic_);
  ++traffic_->tunnels;
  // Bytes that came in together with the head are sent on before relaying, or the site would miss
  // the start of the stream. They bypass Flow, so they are counted by hand.
  if (sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") && sendAll(site, early)) {
    traffic_->bytesToSite += early.size();
    relay(client, site);
  }
  // Unregistered before the socket closes: once closed, its port may go to another tunnel, whose
  // entry this would then remove.
  registry_.closeTunnel(tunnelPort);
  ::close(site);
  ::close(client);
}

// Copies bytes both ways until both sides have finished or one fails; a reset on one side is passed
// on as a reset to the other, so the client sees what the site did.
void ConnectProxy::relay(int client, int site) {
  // Non-blocking, so a side that takes no data cannot hold up the other direction.
  for (int socket : {client, site}) ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
  Flow up{client, site, traffic_->bytesToSite};
  Flow down{site, client, traffic_->bytesToClient};
  while (!stopping_ && !(up.passedOn && down.passedOn)) {
    pollfd waits[2] = {{client, 0, 0}, {site, 0, 0}};
    for (Flow* flow : {&up, &down}) {
      pollfd& from = waits[flow == &up ? 0 : 1];
      pollfd& to = waits[flow == &up ? 1 : 0];
      // Each direction waits either to read or to write. While bytes are pending nothing more is
      // read, so a slow receiver slows the sender down instead of growing the buffer.
      if (!flow->ended && !flow->pending()) from.events |= POLLIN;
      if (flow->pending()) to.events |= POLLOUT;
    }
    int ready = ::poll(waits, 2, kPollMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    bool progressed = false;
    for (Flow* flow : {&up, &down}) {
      // Tried without looking at which socket poll reported; if there is nothing to read, the call
      // gives EAGAIN and is ignored.
      if (!flow->ended && !flow->pending()) {
        ssize_t got = ::recv(flow->from, flow->buffer.data(), flow->buffer.size(), 0);
        progressed |= got >= 0;
        if (got > 0) {
          flow->begin = 0;
          flow->end = static_cast<size_t>(got);
        } else if (got == 0) {
          flow->ended = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          if (errno == ECONNRESET) {
            linger abort{1, 0};
            // Takes effect when serve closes the sockets after this return.
            setsockopt(flow->to, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
          }
          return;
        }
      }
      if (flow->pending()) {
        ssize_t sent =
            ::send(flow->to, flow->buffer.data() + flow->begin, flow->end - flow->begin, MSG_NOSIGNAL);
        progressed |= sent > 0;
        if (sent > 0) {
          // After a partial send of 400 out of 1000 bytes, begin is 400 and the next round sends
          // the other 600.
          flow->begin += static_cast<size_t>(sent);
          flow->counted += static_cast<uint64_t>(sent);
        } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return;
        }
      }
      // The FIN goes on after the buffer has drained, so it cannot overtake data. Just the write
      // side is shut, and the opposite direction keeps running.
      if (flow->ended && !flow->pending() && !flow->passedOn) {
        ::shutdown(flow->to, SHUT_WR);
        flow->passedOn = true;
        progressed = true;
      }
    }
    // A hang-up on a side nothing waits for wakes poll at once; do not spin on it.
    if (!progressed) ::poll(nullptr, 0, 10);
  }
}

}  // namespace zv::devserver
