#pragma once
// What passes through each CONNECT proxy, and which of the search site's connections are a proxy's
// tunnels: the site looks a request's remote port up here to apply that proxy's faults and count it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <unordered_map>
#include <vector>

#include "faults.h"

namespace zv::devserver {

struct ProxyTraffic {
  explicit ProxyTraffic(FaultPlan faultPlan)
      : plan(std::move(faultPlan)),
        answerFaults(plan.answerFaults),
        rateWindow(plan.rateLimit.empty() ? nullptr : std::make_unique<RateWindow>(plan.rateLimit)) {}

  std::atomic<int> port{0};
  const FaultPlan plan;
  FaultDraw answerFaults;                  // drawn for search requests through this proxy
  std::unique_ptr<RateWindow> rateWindow;  // this proxy's own limit, on top of the site's
  AnswerCounters answers;                  // search requests that came through this proxy

  std::atomic<uint64_t> connections{0};   // accepted
  std::atomic<uint64_t> dropped{0};       // by proxydown
  std::atomic<uint64_t> unauthorized{0};  // answered 407
  std::atomic<uint64_t> refused{0};       // answered 400, 403, 405 or 502
  std::atomic<uint64_t> tunnels{0};       // answered 200 and relayed
  std::atomic<uint64_t> bytesToSite{0};
  std::atomic<uint64_t> bytesToClient{0};

  nlohmann::json toJson() const;
};

class TunnelRegistry {
 public:
  void addProxy(std::shared_ptr<ProxyTraffic> traffic);
  // The tunnel's connection to the site leaves from `localPort` on 127.0.0.1.
  void openTunnel(int localPort, std::shared_ptr<ProxyTraffic> traffic);
  void closeTunnel(int localPort);
  // The proxy whose tunnel a request on the site came through, or null for a direct client.
  std::shared_ptr<ProxyTraffic> find(int remotePort) const;
  nlohmann::json proxiesJson() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<ProxyTraffic>> proxies_;
  std::unordered_map<int, std::shared_ptr<ProxyTraffic>> tunnels_;
};

}  // namespace zv::devserver
