#include "rank/site_pace.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "state/engine_kind.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using Seconds = std::chrono::duration<double>;

SitePace::Duration intervalOf(double rate) {
  return std::chrono::duration_cast<SitePace::Duration>(Seconds(1.0 / rate));
}

}  // namespace

std::uint64_t SiteFindings::admitted(double rate) {
  std::lock_guard lock(mutex_);
  rate_ = rate;
  return ++count_;
}

std::optional<double> SiteFindings::newerThan(std::uint64_t& seen) const {
  std::lock_guard lock(mutex_);
  if (count_ == seen) return std::nullopt;
  seen = count_;
  return rate_;
}

SitePace::SitePace(std::size_t users, double heldRate, std::shared_ptr<SiteFindings> findings)
    : findings_(std::move(findings)), waitingSince_(users), waiting_(users, false) {
  if (heldRate > 0) {
    phase_ = Phase::Held;
    rate_ = heldRate;
  }
}

double SitePace::currentRateLocked() const {
  switch (phase_) {
    case Phase::Unlimited:
      return 0;
    case Phase::Cruise:
    case Phase::Held:
      return rate_;
    case Phase::Probe:
      return rate_ * (1 + probeGain_);
  }
  return 0;
}

void SitePace::advance(TimePoint now) {
  while (!answers_.empty() && now - answers_.front().at > kWindow) answers_.pop_front();
  while (!grants_.empty() && now - grants_.front().at > kGrantsKept) grants_.pop_front();
  while (!answered_.empty() && now - answered_.front().at > kGrantsKept) answered_.pop_front();
  takeFindings(now);
  if (phase_ == Phase::Cruise && now - phaseStart_ >= cruise_) {
    phase_ = Phase::Probe;
    probeGain_ = kFirstProbeGain;
    phaseStart_ = now;
    grantsInStep_ = 0;
    stepAnswered_ = stepRefused_ = 0;
  } else if (phase_ == Phase::Probe && now - phaseStart_ >= kProbeStep &&
             (stepAnswered_ >= kStepAnswered * static_cast<double>(grantsInStep_) ||
              now - phaseStart_ >= kProbeStep + kStepAnswerWait)) {
    // The step is judged by the answers to its own requests, once most of them are in: a step whose effect
    // the answers do not show yet is not followed by a higher one.
    const double probeRate = currentRateLocked();
    const double sent = static_cast<double>(grantsInStep_) / Seconds(kProbeStep).count();
    const double expected = ownRefusals() * stepAnswered_;
    if (sent < 0.9 * probeRate) {
      // The checks did not use what was tried (too few threads or keywords): nothing was learned.
      cruiseFrom(now);
    } else if (tooManyRefused(stepRefused_, expected, kSlowDownDeviations)) {
      // The site refused the step: what it admitted of the step's requests is its rate. The step asked
      // more than the site admits, so that rate lies between the last one and the step's.
      slowDown(
          std::min(admittedAtRefusals(refusedSentBetween(phaseStart_, phaseStart_ + kProbeStep), expected),
                   probeRate),
          now);
      return;
    } else {
      // The site admitted the higher rate: keep it, and try further up. When it admits clearly more than
      // when it last refused (more than a reading a little low would let through), with hardly a refusal
      // beyond its own (a step a little over the limit can pass the test above), the paces of its other
      // addresses hear of it.
      if (findings_ && limitSeen_ > 0 && probeRate > (1 + kAdmitsMore) * limitSeen_ &&
          !tooManyRefused(stepRefused_, expected, kCleanStepDeviations))
        findingsSeen_ = findings_->admitted(probeRate);
      rate_ = probeRate;
      underSeenLimit_ = false;
      probeGain_ = std::min(probeGain_ * kProbeGainGrowth, kLargestProbeGain);
    }
    phaseStart_ = now;
    grantsInStep_ = 0;
    stepAnswered_ = stepRefused_ = 0;
  }
}

std::deque<SitePace::Grant>::const_iterator SitePace::lastWindowOfGrants(TimePoint now) const {
  return std::find_if(grants_.begin(), grants_.end(),
                      [&](const Grant& grant) { return now - grant.at <= kWindow; });
}

bool SitePace::anotherWaitsWithFewer(std::size_t user, TimePoint now) const {
  std::vector<std::size_t> started(waiting_.size(), 0);
  for (auto grant = lastWindowOfGrants(now); grant != grants_.end(); ++grant) ++started[grant->user];
  for (std::size_t other = 0; other < waiting_.size(); ++other) {
    if (other == user || !waiting_[other] || now - waitingSince_[other] > kWaitingFor) continue;
    if (started[other] < started[user]) return true;
  }
  return false;
}

bool SitePace::tryStart(std::size_t user, TimePoint now) {
  std::lock_guard lock(mutex_);
  advance(now);
  const double rate = currentRateLocked();
  const bool due = rate <= 0 || now >= nextGrant_;
  if (!due || anotherWaitsWithFewer(user, now)) {
    if (!waiting_[user]) waitingSince_[user] = now;
    waiting_[user] = true;
    if (now - waitingSince_[user] > kWaitingFor / 2) waitingSince_[user] = now;  // still there: fresh
    return false;
  }
  waiting_[user] = false;
  if (rate > 0) {
    // A start that comes late does not bunch the next ones up: at most one interval is made up.
    const Duration interval = intervalOf(rate);
    nextGrant_ = std::max(nextGrant_, now - interval) + interval;
  }
  grants_.push_back({now, user});
  if (phase_ == Phase::Probe && now - phaseStart_ < kProbeStep) ++grantsInStep_;
  return true;
}

SitePace::TimePoint SitePace::nextStart(TimePoint now) {
  std::lock_guard lock(mutex_);
  advance(now);
  return currentRateLocked() <= 0 ? now : nextGrant_;
}

void SitePace::onAnswer(bool refused, TimePoint sentAt, TimePoint now) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Held) return;
  answered_.insert(std::upper_bound(answered_.begin(), answered_.end(), sentAt,
                                    [](TimePoint at, const Sent& sent) { return at < sent.at; }),
                   Sent{sentAt, refused});
  if (phase_ == Phase::Probe && sentAt >= phaseStart_ && sentAt - phaseStart_ < kProbeStep) {
    ++stepAnswered_;
    stepRefused_ += refused ? 1 : 0;
  }
  advance(now);
  // Right after a slow-down the site still counts the faster requests before it, and refuses some of the
  // slower ones too: the answers to requests sent within a window of it tell neither its rate nor its own
  // refusals.
  if (lastSlowDown_ && sentAt < *lastSlowDown_ + kWindow) return;
  answers_.push_back({now, sentAt, refused});
  noteCruiseWindow(refused, now);
  // A cruise over the site's rate (a step that was over it but too short to tell) shows in the refusals of
  // the whole cruise, more than in any one window of it. The first window still counts the faster requests
  // before it.
  const bool cruising = phase_ == Phase::Cruise && sentAt >= phaseStart_ + kWindow;
  if (cruising) {
    ++cruiseAnswered_;
    cruiseRefused_ += refused ? 1 : 0;
  }
  if (!refused) return;
  if (cruising) {
    const double expectedInCruise = ownRefusals() * cruiseAnswered_;
    if (tooManyRefused(cruiseRefused_, expectedInCruise, kSlowDownDeviations)) {
      const auto refusedAt = refusedSentBetween(phaseStart_ + kWindow, TimePoint::max());
      slowDown(std::min(admittedAtRefusals(refusedAt, expectedInCruise), rate_), now);
      return;
    }
  }
  const double total = static_cast<double>(answers_.size());
  const double refusals = static_cast<double>(
      std::count_if(answers_.begin(), answers_.end(), [](const Answer& a) { return a.refused; }));
  // The site refuses a share of requests at any pace; only refusals well beyond that share, more than chance
  // would give, say the checks go too fast. Before any limit is known that share is not known either, and
  // only a clear excess counts.
  const double own = phase_ == Phase::Unlimited ? kUnknownOwnRefusals : ownRefusals();
  const double expected = own * total;
  if (!tooManyRefused(refusals, expected,
                      phase_ == Phase::Cruise ? kCruiseSlowDownDeviations : kSlowDownDeviations))
    return;
  // Too fast: what the site's window held when it refused is its rate, and the pace goes just under it.
  std::vector<TimePoint> refusedAt;
  for (const Answer& answer : answers_)
    if (answer.refused) refusedAt.push_back(answer.sentAt);
  // Starts all at once (the first checks of a run) tell no rate: the answers' own rate does.
  const double admitted = startsSpread()
                              ? admittedAtRefusals(refusedAt, expected)
                              : (total - refusals + expected) / Seconds(now - answers_.front().at).count();
  // Before any limit is known the checks went as fast as the threads let them: the starts of the last
  // window tell how fast that was.
  const double asked =
      phase_ == Phase::Unlimited
          ? static_cast<double>(grants_.end() - lastWindowOfGrants(now)) / Seconds(kWindow).count()
          : currentRateLocked();
  // Too few admitted to tell a rate: the pace halves.
  const bool told = total - refusals >= kAdmittedToMeasure && std::isfinite(admitted) && admitted > 0;
  slowDown(told ? std::min(admitted, asked) : asked / 2, now);
}

void SitePace::slowDown(double admitted, TimePoint now) {
  // Each try above a limit that stays where it was costs refusals: while the site keeps to its limit, the
  // pace tries less often. A site that admitted more than last time may admit more still: the pace tries
  // again soon.
  if (std::abs(admitted - limitSeen_) <= kSameLimit * limitSeen_)
    cruise_ = std::min(2 * cruise_, Duration(kLongestCruise));
  else
    cruise_ = admitted > limitSeen_ && limitSeen_ > 0 ? Duration(kProbeStep) : Duration(kCruise);
  limitSeen_ = admitted;
  rate_ = std::max(kHeadroom * admitted, kSlowestRate);
  underSeenLimit_ = true;
  cruiseFrom(now);
  lastSlowDown_ = now;
  answers_.clear();
  cruiseWindow_ = {};
  nextGrant_ = std::max(nextGrant_, now);
}

double SitePace::admittedAtRefusals(const std::vector<TimePoint>& refusedAt, double ownExpected) const {
  if (refusedAt.empty()) return 0;
  // The site refuses a request when its window is full: what it had admitted in the window before the
  // request is its rate. Of the starts in that window, the answers to them tell the share admitted; starts
  // with no answer yet, or none ever (a lost connection, an error page: the site counted them all the same),
  // count at that share. The site's own refusals were admitted too, but count as refused: their share is
  // learned from refusals, and would grow with every refusal of the limit taken for one of them.
  const auto before = [](const Grant& grant, TimePoint at) { return grant.at < at; };
  const auto sentBefore = [](const Sent& sent, TimePoint at) { return sent.at < at; };
  std::vector<double> admitted;
  for (TimePoint sentAt : refusedAt) {
    const auto grants = std::lower_bound(grants_.begin(), grants_.end(), sentAt, before) -
                        std::lower_bound(grants_.begin(), grants_.end(), sentAt - kWindow, before);
    const auto to = std::lower_bound(answered_.begin(), answered_.end(), sentAt, sentBefore);
    int answers = 0, refused = 0;
    for (auto it = std::lower_bound(answered_.begin(), to, sentAt - kWindow, sentBefore); it != to; ++it) {
      ++answers;
      refused += it->refused ? 1 : 0;
    }
    if (answers == 0) continue;
    const double share = static_cast<double>(answers - refused) / answers;
    admitted.push_back(static_cast<double>(grants) * share);
  }
  if (admitted.empty()) return 0;
  // The site's own refusals came at windows that need not have been full: as many as are expected of them
  // are taken off the low end.
  std::sort(admitted.begin(), admitted.end());
  const auto lowest = std::min(static_cast<std::size_t>(std::lround(ownExpected)), admitted.size() - 1);
  const std::size_t middle = lowest + (admitted.size() - lowest) / 2;
  return admitted[middle] / Seconds(kWindow).count();
}

std::vector<SitePace::TimePoint> SitePace::refusedSentBetween(TimePoint from, TimePoint to) const {
  const auto sentBefore = [](const Sent& sent, TimePoint at) { return sent.at < at; };
  std::vector<TimePoint> refusedAt;
  for (auto it = std::lower_bound(answered_.begin(), answered_.end(), from, sentBefore);
       it != answered_.end() && it->at < to; ++it)
    if (it->refused) refusedAt.push_back(it->at);
  return refusedAt;
}

void SitePace::takeFindings(TimePoint now) {
  if (!findings_) return;
  const std::optional<double> admitted = findings_->newerThan(findingsSeen_);
  // Only news of a rate clearly above the one this address was refused at counts (another pace's reading
  // that was low tells nothing), and a cruise in its first window follows a slow-down: this pace has just
  // seen its own limit.
  if (admitted && *admitted > (1 + kAdmitsMore) * limitSeen_ && phase_ == Phase::Cruise &&
      now - phaseStart_ >= kWindow)
    phaseStart_ = now - cruise_;
}

void SitePace::cruiseFrom(TimePoint now) {
  phase_ = Phase::Cruise;
  phaseStart_ = now;
  cruiseAnswered_ = cruiseRefused_ = 0;
}

bool SitePace::tooManyRefused(double refused, double expected, double deviations) {
  return refused >= kRefusalsForSlowDown && refused >= expected + deviations * std::sqrt(expected + 1);
}

bool SitePace::startsSpread() const {
  if (answers_.size() < 2) return false;
  const auto [first, last] = std::minmax_element(
      answers_.begin(), answers_.end(), [](const Answer& a, const Answer& b) { return a.sentAt < b.sentAt; });
  return last->sentAt - first->sentAt >= kWindow / 4;
}

void SitePace::noteCruiseWindow(bool refused, TimePoint now) {
  // Only a cruise that has settled (a window after a slow-down) just under a rate the site was seen to admit
  // tells the site's own share.
  if (phase_ != Phase::Cruise || !underSeenLimit_ || now - phaseStart_ < kWindow) {
    cruiseWindow_ = {};
    return;
  }
  if (cruiseWindow_.answers == 0) cruiseWindow_.start = now;
  ++cruiseWindow_.answers;
  cruiseWindow_.refused += refused ? 1 : 0;
  if (now - cruiseWindow_.start < kWindow) return;
  cruiseWindows_.push_back(cruiseWindow_);
  if (cruiseWindows_.size() > kCruiseWindowsKept) cruiseWindows_.pop_front();
  cruiseWindow_ = {};
}

double SitePace::ownRefusals() const {
  // Pooled over the windows rather than their median: a few refusals in a window of a hundred answers make
  // the median of the shares fall well short of the site's share.
  int answers = 0, refused = 0;
  for (const CruiseWindow& window : cruiseWindows_) {
    answers += window.answers;
    refused += window.refused;
  }
  return answers == 0 ? 0 : static_cast<double>(refused) / answers;
}

void SitePace::idle(std::size_t user) {
  std::lock_guard lock(mutex_);
  waiting_[user] = false;
}

double SitePace::rate() const {
  std::lock_guard lock(mutex_);
  return currentRateLocked();
}

std::string SitePace::rateText() const {
  return siteRateText(rate());
}

std::string siteRateText(double rate) {
  if (rate <= 0) return {};
  return gbk("约每秒") + std::to_string(std::max<long>(std::lround(rate), 1)) + gbk("次");
}

SitePace& SitePaces::of(const std::string& host, const std::string& proxyUrl) {
  std::lock_guard lock(mutex_);
  std::unique_ptr<SitePace>& pace = paces_[{host, proxyUrl}];
  if (!pace) {
    std::shared_ptr<SiteFindings>& findings = findings_[host];
    if (!findings) findings = std::make_shared<SiteFindings>();
    pace = std::make_unique<SitePace>(kEngineCount, heldRate_, findings);
  }
  return *pace;
}

void SitePaces::idle(std::size_t user) {
  std::lock_guard lock(mutex_);
  for (auto& [address, pace] : paces_) pace->idle(user);
}

double SitePaces::rate() const {
  std::lock_guard lock(mutex_);
  double total = 0;
  for (const auto& [address, pace] : paces_) total += pace->rate();
  return total;
}

}  // namespace zv
