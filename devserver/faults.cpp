/*
 * Turns fault and rate limit text into plans, then decides request by request which fault to
 * inject and whether the limit admits it. Parsing comes first: the fault parser hands its
 * ratelimit item to the rate limit parser, and the resulting plans feed the draws and the window.
 * A draw depends only on its number, so a run repeats its faults in draw order, whereas admission
 * depends on the steady clock. Draws and counters share atomics between threads; the window takes
 * a mutex.
 */
#include "faults.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zv::devserver {
namespace {

constexpr FaultKind kAllKinds[] = {FaultKind::Reset,    FaultKind::Stall,    FaultKind::Error500,
                                   FaultKind::Truncate, FaultKind::BadUtf8,  FaultKind::Huge,
                                   FaultKind::Verify,   FaultKind::Redirect, FaultKind::NoResults,
                                   FaultKind::Layout,   FaultKind::ProxyDown};

// splitmix64 of n, as a number in [0, 1).
double drawOf(uint64_t number) {
  uint64_t z = (number + 1) * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  // The top 53 bits fit a double exactly, so the quotient cannot round up to 1.
  return static_cast<double>(z >> 11) / static_cast<double>(1ULL << 53);
}

bool parseFraction(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value) && value >= 0 &&
         value <= 1;
}

// Digits only, so signs and spaces fail; at most nine of them, so stol cannot overflow even a
// 32-bit long.
bool parseWhole(const std::string& text, long low, long high, long& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return false;
  value = std::stol(text);
  return value >= low && value <= high;
}

std::string kindList(bool forProxy) {
  std::string names;
  for (FaultKind kind : kAllKinds) {
    if (kind == FaultKind::ProxyDown) continue;
    names += std::string(faultName(kind)) + ", ";
  }
  names += "ratelimit";
  if (forProxy) names += ", proxydown, proxydown-until";
  return names;
}

}  // namespace

const char* faultName(FaultKind kind) {
  switch (kind) {
    case FaultKind::Reset:
      return "reset";
    case FaultKind::Stall:
      return "stall";
    case FaultKind::Error500:
      return "error500";
    case FaultKind::Truncate:
      return "truncate";
    case FaultKind::BadUtf8:
      return "badutf8";
    case FaultKind::Huge:
      return "huge";
    case FaultKind::Verify:
      return "verify";
    case FaultKind::Redirect:
      return "redirect";
    case FaultKind::NoResults:
      return "noresults";
    case FaultKind::Layout:
      return "layout";
    case FaultKind::ProxyDown:
      return "proxydown";
  }
  return "";
}

// Items are applied as they are read, so after a failure the plan may hold those before the bad
// one.
bool parseFaultPlan(const std::string& text, bool forProxy, FaultPlan& plan, std::string& error) {
  double sum = 0;
  // Fractions from an earlier call count too, since this call adds to the same plan.
  for (const Fault& fault : plan.answerFaults) sum += fault.fraction;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
    auto bad = [&](const std::string& expected) {
      error = "bad fault \"" + item + "\": " + expected;
      return false;
    };
    if (name == "ratelimit") {
      std::string reason;
      if (!parseRateLimitPlan(value, plan.rateLimit, reason)) return bad(reason);
      continue;
    }
    if (forProxy && name == "proxydown-until") {
      long seconds = 0;
      if (!parseWhole(value, 0, 86400, seconds)) return bad("expected proxydown-until=SECONDS");
      plan.proxyDownFor = std::chrono::seconds(seconds);
      continue;
    }
    std::optional<FaultKind> kind;
    for (FaultKind candidate : kAllKinds) {
      if (name == faultName(candidate) && (forProxy || candidate != FaultKind::ProxyDown)) kind = candidate;
    }
    double fraction = 0;
    if (!kind || equals == std::string::npos || !parseFraction(value, fraction)) {
      return bad("expected KIND=FRACTION with KIND one of " + kindList(forProxy) +
                 " and FRACTION between 0 and 1");
    }
    if (kind == FaultKind::ProxyDown) {
      plan.proxyDown = fraction;
      continue;
    }
    sum += fraction;
    plan.answerFaults.push_back({*kind, fraction});
  }
  // The small margin lets through fractions meant to total 1 whose sum rounds slightly above it.
  if (sum > 1.0 + 1e-9) {
    error = "the fault fractions add up to more than 1";
    return false;
  }
  return true;
}

std::optional<FaultKind> FaultDraw::next() {
  if (faults_.empty()) return std::nullopt;
  // The atomic increment gives concurrent callers different numbers; relaxed order is enough
  // because no other data hangs on the count.
  const double draw = drawOf(count_.fetch_add(1, std::memory_order_relaxed));
  double bound = 0;
  // Each fault owns a slice of [0, 1). With reset=0.1,stall=0.05 a draw of 0.07 gives reset, 0.12
  // gives stall, and 0.15 or more gives no fault.
  for (const Fault& fault : faults_) {
    bound += fault.fraction;
    if (draw < bound) return fault.kind;
  }
  return std::nullopt;
}

bool FaultDraw::hit(uint64_t number, double fraction) {
  return drawOf(number) < fraction;
}

int RateLimitPlan::limitAt(std::chrono::steady_clock::duration sinceStart) const {
  int limit = 0;
  // Relies on rising steps. For 40/60:20/120:40 at 90 seconds, the limit becomes 40, then 20, and
  // the step at 120 ends the loop.
  for (const Step& step : steps) {
    if (sinceStart < step.from) break;
    limit = step.limit;
  }
  return limit;
}

bool parseRateLimitPlan(const std::string& text, RateLimitPlan& plan, std::string& error) {
  const std::string expected =
      "expected N or N/SECONDS:N/..., N requests a second (1 or more) and the seconds rising";
  RateLimitPlan parsed;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, '/')) {
    const size_t colon = item.find(':');
    long from = 0, limit = 0;
    const bool first = parsed.steps.empty();
    // The first item must lack a colon and later ones must have one. The test of first also guards
    // back(), which needs an earlier step.
    if (first != (colon == std::string::npos) ||
        (!first && (!parseWhole(item.substr(0, colon), 1, 86400 * 365, from) ||
                    from <= parsed.steps.back().from.count())) ||
        !parseWhole(first ? item : item.substr(colon + 1), 1, 1000000, limit)) {
      error = expected;
      return false;
    }
    parsed.steps.push_back({std::chrono::seconds(from), static_cast<int>(limit)});
  }
  // getline yields no item after a final slash, so "40/" needs its own check. Testing for no steps
  // first keeps back() off an empty text.
  if (parsed.steps.empty() || text.back() == '/') {
    error = expected;
    return false;
  }
  plan = std::move(parsed);
  return true;
}

int RateWindow::currentLimit() const {
  return plan_.limitAt(std::chrono::steady_clock::now() - start_);
}

bool RateWindow::admit() {
  std::lock_guard guard(mutex_);
  const auto now = std::chrono::steady_clock::now();  // read under the lock: the window stays in order
  while (!admitted_.empty() && now - admitted_.front() >= std::chrono::seconds(1)) admitted_.pop_front();
  // When the limit drops from 40 to 20 with 30 admissions in the window, requests are refused
  // until fewer than 20 remain. An empty plan gives limit 0, which refuses everything.
  if (admitted_.size() >= static_cast<size_t>(plan_.limitAt(now - start_))) return false;
  admitted_.push_back(now);
  return true;
}

nlohmann::json AnswerCounters::toJson() const {
  nlohmann::json faultCounts = nlohmann::json::object();
  for (FaultKind kind : kAllKinds) {
    if (kind == FaultKind::ProxyDown) continue;
    faultCounts[faultName(kind)] = faults[static_cast<size_t>(kind)].load();
  }
  // The counters are loaded one by one, so totals read during traffic may be slightly out of step.
  return {{"requests", requests.load()},
          {"refused_by_rate_limit", refusedByRateLimit.load()},
          {"faults", faultCounts}};
}

}  // namespace zv::devserver
