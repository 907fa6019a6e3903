#pragma once
// Injected faults: the kinds, their parsing from "reset=0.1,verify=0.05,ratelimit=40", the
// deterministic draw that picks the fault of each request, the sliding one-second window of a rate
// limit, and the counters that /stats reports.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zv::devserver {

// Faults of one search answer. The last kind, ProxyDown, belongs to proxies only: the connection is
// dropped before the tunnel opens.
enum class FaultKind {
  Reset,
  Stall,
  Error500,
  Truncate,
  BadUtf8,
  Huge,
  Verify,
  Redirect,
  NoResults,
  Layout,
  ProxyDown
};
constexpr size_t kFaultKindCount = static_cast<size_t>(FaultKind::ProxyDown) + 1;

const char* faultName(FaultKind kind);

struct Fault {
  FaultKind kind;
  double fraction;
};

// A rate limit that may change while the server runs: each step's limit holds from its second on, until
// the next step. Written "40" (40 a second throughout) or "40/60:20/120:40" (40, then 20 from the 60th
// second, then 40 again from the 120th).
struct RateLimitPlan {
  struct Step {
    std::chrono::seconds from{0};
    int limit = 0;  // requests admitted per sliding second, 1 or more
  };
  std::vector<Step> steps;  // in rising order of `from`, the first from 0; none: no limit

  bool empty() const { return steps.empty(); }
  // The limit `sinceStart` after the server started; 0 without a limit.
  int limitAt(std::chrono::steady_clock::duration sinceStart) const;
};

// Reads a rate limit plan; false with a reason when `text` is not one.
bool parseRateLimitPlan(const std::string& text, RateLimitPlan& plan, std::string& error);

struct FaultPlan {
  std::vector<Fault> answerFaults;            // drawn for each search request, ProxyDown never among them
  RateLimitPlan rateLimit;                    // search requests admitted per sliding second; empty: no limit
  double proxyDown = 0;                       // fraction of proxy connections dropped
  std::chrono::milliseconds proxyDownFor{0};  // every proxy connection dropped for this long after start
  bool empty() const {
    return answerFaults.empty() && rateLimit.empty() && proxyDown == 0 && proxyDownFor.count() == 0;
  }
};

// Adds the items of `text` ("reset=0.1,stall=0.05", "ratelimit=N", and for a proxy "proxydown=F",
// "proxydown-until=SECONDS") to `plan`; false with a reason when an item is unknown or out of range,
// or the answer fractions add up to more than 1.
bool parseFaultPlan(const std::string& text, bool forProxy, FaultPlan& plan, std::string& error);

// Picks the fault of the n-th draw from a hash of n: the same sequence on every run.
class FaultDraw {
 public:
  explicit FaultDraw(std::vector<Fault> faults) : faults_(std::move(faults)) {}
  std::optional<FaultKind> next();
  // A fraction of draws, not tied to the fault list (the proxy's connection drops use their own).
  static bool hit(uint64_t number, double fraction);

 private:
  std::vector<Fault> faults_;
  std::atomic<uint64_t> count_{0};
};

// A sliding one-second window: admits at most the plan's current limit of requests in any second, the plan
// counting from `start` (the window's creation unless given). Refused requests do not take a place in the
// window, so a client that pushes too hard still gets the limit a second.
class RateWindow {
 public:
  explicit RateWindow(RateLimitPlan plan,
                      std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now())
      : plan_(std::move(plan)), start_(start) {}
  bool admit();
  // The limit in force now.
  int currentLimit() const;

 private:
  const RateLimitPlan plan_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::deque<std::chrono::steady_clock::time_point> admitted_;
};

// What the search site did with the requests of one source (all of them, or one proxy's).
struct AnswerCounters {
  std::atomic<uint64_t> requests{0};
  std::atomic<uint64_t> refusedByRateLimit{0};
  std::array<std::atomic<uint64_t>, kFaultKindCount> faults{};
  void count(FaultKind kind) { faults[static_cast<size_t>(kind)].fetch_add(1, std::memory_order_relaxed); }
  // {"requests":N,"refused_by_rate_limit":N,"faults":{"reset":N,...}} with every answer kind listed.
  nlohmann::json toJson() const;
};

}  // namespace zv::devserver
