#pragma once
// The search site: results pages for the PC and the mobile check, the page a browser opens from a
// result row, /expected for tests, and injected faults.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pages.h"
#include "shutdown_signal.h"

namespace zv::devserver {

enum class FaultKind { Reset, Stall, Error500, Truncate, BadUtf8, Huge, Verify };

struct Fault {
  FaultKind kind;
  double fraction;
};

// Parses "reset=0.1,stall=0.05"; false with a reason when a kind is unknown or the fractions are
// not between 0 and 1 in sum.
bool parseFaults(const std::string& text, std::vector<Fault>& faults, std::string& error);

struct SearchSiteOptions {
  std::string companyName;
  std::chrono::milliseconds latency{0};
  std::vector<Fault> faults;
};

class SearchSite {
 public:
  SearchSite(SearchSiteOptions options, ShutdownSignal& shutdown);
  // Registers the routes on the server.
  void install(httplib::Server& server);

 private:
  struct CachedPage;
  std::shared_ptr<CachedPage> cachedPage(Engine engine, const std::string& keyword);
  void account(CachedPage& entry, size_t bytes);
  void answerSearch(const httplib::Request& request, httplib::Response& response, Engine engine,
                    const std::string& keyword);
  std::optional<FaultKind> nextFault();

  SearchSiteOptions options_;
  ShutdownSignal& shutdown_;
  PageFactory pages_;
  std::atomic<uint64_t> searchCount_{0};

  std::mutex cacheMutex_;
  std::list<std::string> recentKeys_;  // most recent first
  std::unordered_map<std::string, std::pair<std::shared_ptr<CachedPage>, std::list<std::string>::iterator>>
      cache_;
  size_t cacheBytes_ = 0;
};

}  // namespace zv::devserver
