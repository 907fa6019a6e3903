#pragma once
// Which proxy the next check goes through: each in turn, skipping those that rest after failing or being
// refused. Thread-safe; the clock is the caller's.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/proxy_list.h"
#include "state/check_outcome.h"

namespace zv {

class ProxyRotation {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kFirstRest{60};
  static constexpr std::chrono::seconds kLongestRest{30 * 60};
  // Failed or refused answers in a row that rest a proxy.
  static constexpr int kFailuresForRest = 3;
  // How recently another proxy must have got through, and how long ago it must have been refused last, for
  // a refusal to count against this one.
  static constexpr std::chrono::seconds kPeerWindow{10};

  struct Grant {
    enum class Kind {
      proxy,    // go through proxies()[index]
      direct,   // there are no proxies: go direct
      wait,     // every proxy rests: come back at `availableAt`
      refused,  // some proxies do not rest, but none of them was admitted
    };
    Kind kind = Kind::direct;
    std::size_t index = 0;
    TimePoint availableAt{};
  };

  explicit ProxyRotation(std::vector<Proxy> proxies);

  // The next proxy in turn that does not rest at `now`.
  Grant acquire(TimePoint now);
  // The next proxy in turn that does not rest at `now` and that `admits` (asked in turn, each at most once,
  // under the rotation's lock, so it must not call back into the rotation): a check through a proxy whose
  // own pace says wait goes through the next one rather than waiting behind it.
  Grant acquire(TimePoint now, const std::function<bool(std::size_t index)>& admits);
  // How the check through proxies()[index] ended at `now`. Failures of the proxy's own (no answer came
  // through it) count towards a rest, and so do refusals while another proxy gets through unrefused (with
  // every proxy refused now and then, the site pushes back on the run, which the pace answers, and resting
  // them all would only halt it): kFailuresForRest of them in a
  // row rest the proxy. Any other answer shows the proxy works and ends its run of failures and its run of
  // rests. A rest lasts kFirstRest and doubles with each further rest of a run, at most kLongestRest.
  // Answers that arrive while the proxy rests came from checks started before, and change nothing.
  // `siteAnswered`: an HTTP answer came through the proxy, so a failed check was the site's failure (an
  // error page, a cut-off body) and shows the proxy works.
  void report(std::size_t index, CheckOutcome outcome, TimePoint now, bool siteAnswered = false);

  const std::vector<Proxy>& proxies() const { return proxies_; }
  bool resting(std::size_t index, TimePoint now) const;
  // There are proxies and every one of them rests at `now`: no check can start until one is back.
  bool allResting(TimePoint now) const;

 private:
  struct Health {
    int failuresInRow = 0;
    int restsInRow = 0;
    TimePoint restUntil{};
  };

  const std::vector<Proxy> proxies_;
  mutable std::mutex mutex_;
  std::vector<Health> health_;
  std::vector<std::optional<TimePoint>> lastWorked_;   // the last answer that got through each proxy
  std::vector<std::optional<TimePoint>> lastRefused_;  // the last refusal that came through each proxy
  std::size_t next_ = 0;
};

}  // namespace zv
