/*
 * Ties a request that reaches the site to the proxy whose tunnel carried it: the port openTunnel
 * files is the one find gets as the request's remote port.
 */
#include "tunnels.h"

#include <nlohmann/json.hpp>

namespace zv::devserver {

// Loads each counter separately, so under traffic the numbers may come from slightly different
// moments.
nlohmann::json ProxyTraffic::toJson() const {
  nlohmann::json json = answers.toJson();
  json["port"] = port.load();
  json["connections"] = connections.load();
  json["dropped"] = dropped.load();
  json["unauthorized"] = unauthorized.load();
  json["refused"] = refused.load();
  json["tunnels"] = tunnels.load();
  json["bytes_to_site"] = bytesToSite.load();
  json["bytes_to_client"] = bytesToClient.load();
  return json;
}

void TunnelRegistry::addProxy(std::shared_ptr<ProxyTraffic> traffic) {
  std::lock_guard guard(mutex_);
  proxies_.push_back(std::move(traffic));
}

// A port used again replaces its earlier entry.
void TunnelRegistry::openTunnel(int localPort, std::shared_ptr<ProxyTraffic> traffic) {
  std::lock_guard guard(mutex_);
  tunnels_[localPort] = std::move(traffic);
}

void TunnelRegistry::closeTunnel(int localPort) {
  std::lock_guard guard(mutex_);
  tunnels_.erase(localPort);
}

// Null for a port without a tunnel; the shared pointer keeps the traffic alive past closeTunnel.
std::shared_ptr<ProxyTraffic> TunnelRegistry::find(int remotePort) const {
  std::lock_guard guard(mutex_);
  auto found = tunnels_.find(remotePort);
  return found == tunnels_.end() ? nullptr : found->second;
}

// Lists proxies in the order added, with or without open tunnels.
nlohmann::json TunnelRegistry::proxiesJson() const {
  std::lock_guard guard(mutex_);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& proxy : proxies_) list.push_back(proxy->toJson());
  return list;
}

}  // namespace zv::devserver
