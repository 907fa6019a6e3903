#pragma once
// Waits on the sockets libcurl asks the network thread to watch, and on a wake-up from other threads.
// Only the internet functions use it. Linux waits with epoll and a pipe; Windows with WSAPoll and a
// loopback datagram socket that wakes the wait.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <vector>

namespace zv {

class SocketWaiter {
 public:
  struct Ready {
    curl_socket_t socket;
    int curlEvents;  // CURL_CSELECT_IN / _OUT / _ERR
  };

  SocketWaiter();
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;

  // Network thread only. `what` is libcurl's CURL_POLL_IN / _OUT / _INOUT.
  void watch(curl_socket_t socket, int what);
  void forget(curl_socket_t socket);
  // Waits until a watched socket is ready, wake() is called or `timeout` passes; `ready` gets the ready
  // sockets (a wake-up alone leaves it empty).
  void wait(std::chrono::milliseconds timeout, std::vector<Ready>& ready);

  // Any thread: ends the current or next wait. Never blocks.
  void wake();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// What the system error code of a failed connection (libcurl's CURLINFO_OS_ERRNO) says: errno values on
// Linux, Winsock's own codes on Windows.
bool osErrorIsRefused(long osError);
bool osErrorIsReset(long osError);

}  // namespace zv
