/*
 * Puts IPv4 TCP over POSIX sockets or Winsock behind one set of calls, with a plain int as the
 * socket. newTcpSocket starts the library itself, so its result can go straight to
 * listenOnLoopback or connectToLoopback. To stop a server, set the flag its waitReadable watches,
 * shut the listening socket down, then call closeListeningSocket. Nothing here owns a socket: the
 * caller closes it, also after a failed bind or connect.
 */
#include "support/sockets.h"

#include <mutex>

#ifndef _WIN32
#include <poll.h>
#endif

namespace zv::test {

void startSockets() {
  static std::once_flag started;
  // Threads that arrive during the first call wait here until the start is done.
  std::call_once(started, [] {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

int newTcpSocket() {
  startSockets();
#ifdef _WIN32
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return -1;
  // Not inherited by child processes, as SOCK_CLOEXEC does on Linux.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<int>(s);
#else
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

int acceptConnection(int listening) {
#ifdef _WIN32
  const SOCKET s = ::accept(static_cast<SOCKET>(listening), nullptr, nullptr);
  if (s == INVALID_SOCKET) return -1;
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<int>(s);
#else
  // A listening socket's close-on-exec flag does not pass to the connections it accepts, so it is
  // asked for again.
  return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

bool waitReadable(int socket, const std::atomic<bool>& stop) {
  constexpr int kLookEveryMs = 50;
  // The flag is read before each wait, so a set `stop` wins over waiting data, and on a silent
  // socket it is noticed within about 50 ms.
  while (!stop.load()) {
#ifdef _WIN32
    WSAPOLLFD watched{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    const int ready = ::WSAPoll(&watched, 1, kLookEveryMs);
#else
    pollfd watched{socket, POLLIN, 0};
    const int ready = ::poll(&watched, 1, kLookEveryMs);
#endif
    if (ready != 0) return true;  // readable, ended, or an error the read itself will report
  }
  return false;
}

void closeSocket(int socket) {
  if (socket < 0) return;
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(socket));
#else
  ::close(socket);
#endif
}

void shutDownSocket(int socket, bool listening) {
#ifdef _WIN32
  if (listening) {
    ::closesocket(static_cast<SOCKET>(socket));
    return;
  }
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
  (void)listening;
  ::shutdown(socket, SHUT_RDWR);
#endif
}

// Needs shutDownSocket(socket, true) first, or the socket stays open on Windows. A second close
// there could hit a handle the system has since given out again.
void closeListeningSocket(int socket) {
#ifdef _WIN32
  (void)socket;  // the shut-down closed it already
#else
  closeSocket(socket);
#endif
}

long receiveSome(int socket, char* buffer, std::size_t size) {
#ifdef _WIN32
  return ::recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(size), 0);
#else
  return ::recv(socket, buffer, size, 0);
#endif
}

// May take fewer bytes than `size`; the caller has to send the rest.
long sendSome(int socket, const char* data, std::size_t size) {
#ifdef _WIN32
  return ::send(static_cast<SOCKET>(socket), data, static_cast<int>(size), 0);
#else
  return ::send(socket, data, size, MSG_NOSIGNAL);
#endif
}

void setNoDelay(int socket) {
  int one = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Has to come before listenOnLoopback, because bind is what looks at the option.
void setReuseAddress(int socket) {
  int one = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
}

int boundPort(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

bool listenOnLoopback(int socket, int port, int backlog) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port));
  // listen runs only after a successful bind; a port of 0 can then be resolved with boundPort.
  return ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(socket, backlog) == 0;
}

bool connectToLoopback(int socket, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<unsigned short>(port));
  return ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace zv::test
