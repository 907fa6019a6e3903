#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <unordered_map>

#include "platform/socket_waiter.h"

namespace zv {

// WSAPoll over the watched sockets. Windows has no pipe that WSAPoll can wait on, so a datagram socket
// bound to loopback and connected to itself carries the wake-ups.
struct SocketWaiter::State {
  SOCKET wakeSocket = INVALID_SOCKET;
  std::vector<WSAPOLLFD> polled;                   // [0] is the wake socket
  std::unordered_map<SOCKET, std::size_t> slotOf;  // watched socket -> its index in `polled`
};

namespace {

SOCKET selfConnectedDatagramSocket() {
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  u_long nonBlocking = 1;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace

SocketWaiter::SocketWaiter() : state_(std::make_unique<State>()) {
  // libcurl's global start-up has begun Winsock already; this keeps it counted for our own socket.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  state_->wakeSocket = selfConnectedDatagramSocket();
  state_->polled.push_back({state_->wakeSocket, POLLRDNORM, 0});
}

SocketWaiter::~SocketWaiter() {
  if (state_->wakeSocket != INVALID_SOCKET) ::closesocket(state_->wakeSocket);
  WSACleanup();
}

void SocketWaiter::watch(curl_socket_t socket, int what) {
  short events = 0;
  if (what & CURL_POLL_IN) events |= POLLRDNORM;
  if (what & CURL_POLL_OUT) events |= POLLWRNORM;
  const auto found = state_->slotOf.find(socket);
  if (found != state_->slotOf.end()) {
    state_->polled[found->second].events = events;
    return;
  }
  state_->slotOf.emplace(socket, state_->polled.size());
  state_->polled.push_back({socket, events, 0});
}

void SocketWaiter::forget(curl_socket_t socket) {
  const auto found = state_->slotOf.find(socket);
  if (found == state_->slotOf.end()) return;
  const std::size_t slot = found->second;
  state_->slotOf.erase(found);
  // The last entry takes the freed slot.
  if (slot != state_->polled.size() - 1) {
    state_->polled[slot] = state_->polled.back();
    state_->slotOf[state_->polled[slot].fd] = slot;
  }
  state_->polled.pop_back();
}

void SocketWaiter::wait(std::chrono::milliseconds timeout, std::vector<Ready>& ready) {
  ready.clear();
  for (WSAPOLLFD& entry : state_->polled) entry.revents = 0;
  const int count = ::WSAPoll(state_->polled.data(), static_cast<ULONG>(state_->polled.size()),
                              static_cast<INT>(std::max<long long>(0, timeout.count())));
  if (count <= 0) return;
  for (const WSAPOLLFD& entry : state_->polled) {
    if (entry.revents == 0) continue;
    if (entry.fd == state_->wakeSocket) {
      char bytes[64];
      while (::recv(state_->wakeSocket, bytes, sizeof bytes, 0) > 0) {
      }
      continue;
    }
    int flags = 0;
    if (entry.revents & (POLLRDNORM | POLLRDBAND | POLLHUP)) flags |= CURL_CSELECT_IN;
    if (entry.revents & POLLWRNORM) flags |= CURL_CSELECT_OUT;
    if (entry.revents & (POLLERR | POLLNVAL)) flags |= CURL_CSELECT_ERR;
    ready.push_back({entry.fd, flags});
  }
}

void SocketWaiter::wake() {
  if (state_->wakeSocket == INVALID_SOCKET) return;
  const char byte = 1;
  // A full buffer already holds a wake-up.
  ::send(state_->wakeSocket, &byte, 1, 0);
}

bool osErrorIsRefused(long osError) {
  return osError == WSAECONNREFUSED;
}

bool osErrorIsReset(long osError) {
  return osError == WSAECONNRESET;
}

}  // namespace zv
