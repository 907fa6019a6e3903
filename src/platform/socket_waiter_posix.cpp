#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/socket_waiter.h"

namespace zv {

// epoll, so that a wait costs the same for 1 or 200 connections.
struct SocketWaiter::State {
  int wakePipe[2] = {-1, -1};
  int epoll = -1;  // the wake-up pipe and every watched socket
};

SocketWaiter::SocketWaiter() : state_(std::make_unique<State>()) {
  if (::pipe2(state_->wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) state_->wakePipe[0] = state_->wakePipe[1] = -1;
  state_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (state_->wakePipe[0] >= 0) {
    epoll_event wakeEvent{};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.fd = state_->wakePipe[0];
    ::epoll_ctl(state_->epoll, EPOLL_CTL_ADD, state_->wakePipe[0], &wakeEvent);
  }
}

SocketWaiter::~SocketWaiter() {
  for (int& end : state_->wakePipe) {
    if (end >= 0) ::close(end);
  }
  if (state_->epoll >= 0) ::close(state_->epoll);
}

void SocketWaiter::watch(curl_socket_t socket, int what) {
  epoll_event event{};
  if (what & CURL_POLL_IN) event.events |= EPOLLIN;
  if (what & CURL_POLL_OUT) event.events |= EPOLLOUT;
  event.data.fd = socket;
  // A closed socket leaves the set by itself, and its number may come back for a new one.
  if (::epoll_ctl(state_->epoll, EPOLL_CTL_MOD, socket, &event) != 0) {
    ::epoll_ctl(state_->epoll, EPOLL_CTL_ADD, socket, &event);
  }
}

void SocketWaiter::forget(curl_socket_t socket) {
  ::epoll_ctl(state_->epoll, EPOLL_CTL_DEL, socket, nullptr);  // fails harmlessly once it is closed
}

void SocketWaiter::wait(std::chrono::milliseconds timeout, std::vector<Ready>& ready) {
  ready.clear();
  constexpr int kEventsPerWait = 128;
  epoll_event events[kEventsPerWait];
  const int count = ::epoll_wait(state_->epoll, events, kEventsPerWait,
                                 static_cast<int>(std::max<long long>(0, timeout.count())));
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    if (fd == state_->wakePipe[0]) {
      char bytes[64];
      while (::read(state_->wakePipe[0], bytes, sizeof bytes) > 0) {
      }
      continue;
    }
    const std::uint32_t happened = events[i].events;
    int flags = 0;
    if (happened & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) flags |= CURL_CSELECT_IN;
    if (happened & EPOLLOUT) flags |= CURL_CSELECT_OUT;
    if (happened & EPOLLERR) flags |= CURL_CSELECT_ERR;
    ready.push_back({fd, flags});
  }
  // EINTR just returns with nothing ready.
}

void SocketWaiter::wake() {
  if (state_->wakePipe[1] < 0) return;
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(state_->wakePipe[1], &byte, 1);
}

bool osErrorIsRefused(long osError) {
  return osError == ECONNREFUSED;
}

bool osErrorIsReset(long osError) {
  return osError == ECONNRESET;
}

}  // namespace zv
