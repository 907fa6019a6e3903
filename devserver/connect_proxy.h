#pragma once
// An HTTP CONNECT proxy on 127.0.0.1 that tunnels only to the search site, for testing a client's
// proxy handling: it counts what passes, drops connections on purpose (proxydown), and may ask for
// Basic credentials. It is a loopback test tool, never an open proxy.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "faults.h"
#include "tunnels.h"

namespace zv::devserver {

struct ConnectProxyOptions {
  int port = 0;        // 0 picks a free port
  int searchPort = 0;  // the only target a tunnel may reach, on 127.0.0.1 or localhost
  FaultPlan faults;
  std::optional<std::string> credentials;  // "user:password" the client must send; none: no check
};

class ConnectProxy {
 public:
  ConnectProxy(ConnectProxyOptions options, TunnelRegistry& registry);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // Binds 127.0.0.1 and returns the port, or -1 with a reason.
  int bind(std::string& error);
  // Accepts connections on a thread of its own, each served on a thread of its own.
  void start();
  // Stops accepting and ends every tunnel; true when all connections ended within `limit`.
  bool stop(std::chrono::milliseconds limit);

 private:
  void acceptLoop();
  void serve(int client);
  bool readRequestHead(int client, std::string& head, std::string& rest);
  void relay(int client, int site);
  bool authorized(const std::string& head) const;

  const ConnectProxyOptions options_;
  TunnelRegistry& registry_;
  std::shared_ptr<ProxyTraffic> traffic_;
  std::string expectedAuthorization_;  // the Basic token of the credentials
  int listener_ = -1;
  std::chrono::steady_clock::time_point started_;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::condition_variable allEnded_;
  int active_ = 0;
};

}  // namespace zv::devserver
