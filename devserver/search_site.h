#pragma once
// The search site: results pages for the PC and the mobile check, the page a browser opens from a
// result row, /expected and /stats for tests, injected faults and a rate limit. Requests that come
// through a proxy's tunnel also meet that proxy's faults and count for it.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "faults.h"
#include "pages.h"
#include "shutdown_signal.h"
#include "tunnels.h"

namespace zv::devserver {

struct SearchSiteOptions {
  std::string companyName;
  std::chrono::milliseconds latency{0};
  FaultPlan faults;  // answer faults and the rate limit of every search request
};

class SearchSite {
 public:
  SearchSite(SearchSiteOptions options, ShutdownSignal& shutdown, const TunnelRegistry& tunnels);
  // Registers the routes on the server.
  void install(httplib::Server& server);

 private:
  struct CachedPage;
  // The results page `pageNumber` (from 1) of a keyword.
  std::shared_ptr<CachedPage> cachedPage(Engine engine, const std::string& keyword, int pageNumber = 1);
  void account(CachedPage& entry, size_t bytes);
  void answerSearch(const httplib::Request& request, httplib::Response& response, Engine engine,
                    const std::string& keyword);
  // Whether the request is over a rate limit, or else its fault, if any; counted for /stats.
  struct Verdict {
    bool overRateLimit = false;
    std::optional<FaultKind> fault;
  };
  Verdict judge(const httplib::Request& request);

  SearchSiteOptions options_;
  ShutdownSignal& shutdown_;
  const TunnelRegistry& tunnels_;
  PageFactory pages_;
  FaultDraw answerFaults_;
  // The site's limit holds per address: direct clients share one window, each proxy has its own, all
  // on the same plan from the site's start.
  RateWindow* rateWindowOf(const ProxyTraffic* proxy);
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::unique_ptr<RateWindow> rateWindow_;
  std::mutex proxyWindowsMutex_;
  std::map<const ProxyTraffic*, std::unique_ptr<RateWindow>> proxyRateWindows_;
  AnswerCounters answers_;

  std::mutex cacheMutex_;
  std::list<std::string> recentKeys_;  // most recent first
  std::unordered_map<std::string, std::pair<std::shared_ptr<CachedPage>, std::list<std::string>::iterator>>
      cache_;
  size_t cacheBytes_ = 0;
};

}  // namespace zv::devserver
