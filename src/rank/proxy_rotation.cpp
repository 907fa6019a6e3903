#include "rank/proxy_rotation.h"

#include <algorithm>

namespace zv {

ProxyRotation::ProxyRotation(std::vector<Proxy> proxies)
    : proxies_(std::move(proxies)),
      health_(proxies_.size()),
      lastWorked_(proxies_.size()),
      lastRefused_(proxies_.size()) {}

ProxyRotation::Grant ProxyRotation::acquire(TimePoint now) {
  return acquire(now, [](std::size_t) { return true; });
}

ProxyRotation::Grant ProxyRotation::acquire(TimePoint now,
                                            const std::function<bool(std::size_t index)>& admits) {
  std::lock_guard lock(mutex_);
  if (proxies_.empty()) return {Grant::Kind::direct, 0, now};
  TimePoint firstBack = TimePoint::max();
  bool anyAwake = false;
  for (std::size_t step = 0; step < proxies_.size(); ++step) {
    const std::size_t index = (next_ + step) % proxies_.size();
    if (health_[index].restUntil > now) {
      firstBack = std::min(firstBack, health_[index].restUntil);
      continue;
    }
    anyAwake = true;
    if (admits(index)) {
      next_ = (index + 1) % proxies_.size();
      return {Grant::Kind::proxy, index, now};
    }
  }
  if (anyAwake) return {Grant::Kind::refused, 0, now};
  return {Grant::Kind::wait, 0, firstBack};
}

void ProxyRotation::report(std::size_t index, CheckOutcome outcome, TimePoint now, bool siteAnswered) {
  std::lock_guard lock(mutex_);
  if (index >= health_.size()) return;
  Health& health = health_[index];
  if (health.restUntil > now) return;
  const bool proxyFailed = outcome == CheckOutcome::failed && !siteAnswered;
  if (!proxyFailed && outcome != CheckOutcome::blocked) {
    health = Health{};
    lastWorked_[index] = now;
    return;
  }
  // A refusal counts against the proxy only while another one gets through unrefused: when the site
  // refuses them all alike, even taking turns, it pushes back on the whole run, and slowing down is the
  // pace's business.
  if (outcome == CheckOutcome::blocked) {
    lastRefused_[index] = now;
    const auto recent = [now](const std::optional<TimePoint>& when) {
      return when && *when + kPeerWindow >= now;
    };
    bool anotherClean = false;
    for (std::size_t other = 0; other < lastWorked_.size(); ++other) {
      if (other != index && recent(lastWorked_[other]) && !recent(lastRefused_[other])) anotherClean = true;
    }
    if (!anotherClean) return;
  }
  if (++health.failuresInRow < kFailuresForRest) return;
  // 60 s doubled at most five times passes 30 min; the cap stops it there.
  const int doublings = std::min(health.restsInRow, 5);
  const auto rest = std::min<std::chrono::seconds>(kFirstRest * (1 << doublings), kLongestRest);
  health.failuresInRow = 0;
  ++health.restsInRow;
  health.restUntil = now + rest;
}

bool ProxyRotation::resting(std::size_t index, TimePoint now) const {
  std::lock_guard lock(mutex_);
  return index < health_.size() && health_[index].restUntil > now;
}

bool ProxyRotation::allResting(TimePoint now) const {
  std::lock_guard lock(mutex_);
  return !health_.empty() && std::all_of(health_.begin(), health_.end(),
                                         [now](const Health& health) { return health.restUntil > now; });
}

}  // namespace zv
