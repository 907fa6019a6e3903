#include "rank/site_pace.h"

#include <algorithm>
#include <cmath>

#include "state/engine_kind.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using Seconds = std::chrono::duration<double>;

SitePace::Duration intervalOf(double rate) {
  return std::chrono::duration_cast<SitePace::Duration>(Seconds(1.0 / rate));
}

}  // namespace

SitePace::SitePace(std::size_t users) : waitingSince_(users), waiting_(users, false) {}

double SitePace::currentRateLocked() const {
  switch (phase_) {
    case Phase::Unlimited:
      return 0;
    case Phase::Cruise:
      return rate_;
    case Phase::Probe:
      return rate_ * (1 + probeGain_);
  }
  return 0;
}

void SitePace::advance(TimePoint now) {
  while (!answers_.empty() && now - answers_.front().at > kWindow) answers_.pop_front();
  while (!grants_.empty() && now - grants_.front().at > kWindow) grants_.pop_front();
  if (phase_ == Phase::Cruise && now - phaseStart_ >= kCruise) {
    phase_ = Phase::Probe;
    probeGain_ = kFirstProbeGain;
    phaseStart_ = now;
    grantsInStep_ = 0;
  } else if (phase_ == Phase::Probe && now - phaseStart_ >= kProbeStep) {
    const double probeRate = currentRateLocked();
    const double sent = static_cast<double>(grantsInStep_) / Seconds(now - phaseStart_).count();
    if (sent < 0.9 * probeRate) {
      // The checks did not use what was tried (too few threads or keywords): nothing was learned.
      phase_ = Phase::Cruise;
    } else {
      // The site admitted the higher rate: keep it, and try further up.
      rate_ = probeRate;
      probeGain_ = std::min(probeGain_ * 2, kLargestProbeGain);
    }
    phaseStart_ = now;
    grantsInStep_ = 0;
  }
}

bool SitePace::anotherWaitsWithFewer(std::size_t user, TimePoint now) const {
  std::vector<std::size_t> started(waiting_.size(), 0);
  for (const Grant& grant : grants_) ++started[grant.user];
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
  ++grantsInStep_;
  return true;
}

SitePace::TimePoint SitePace::nextStart(TimePoint now) {
  std::lock_guard lock(mutex_);
  advance(now);
  return currentRateLocked() <= 0 ? now : nextGrant_;
}

void SitePace::onAnswer(bool refused, TimePoint now) {
  std::lock_guard lock(mutex_);
  advance(now);
  answers_.push_back({now, refused});
  noteCruiseWindow(refused, now);
  if (!refused || (lastSlowDown_ && now - *lastSlowDown_ < kWindow)) return;
  const double total = static_cast<double>(answers_.size());
  const double refusals = static_cast<double>(
      std::count_if(answers_.begin(), answers_.end(), [](const Answer& a) { return a.refused; }));
  // The site refuses a share of requests at any pace; only refusals well beyond that share, more than chance
  // would give, say the checks go too fast. Before any limit is known that share is not known either, and
  // only a clear excess counts.
  const double own = phase_ == Phase::Unlimited ? kUnknownOwnRefusals : ownRefusals();
  const double expected = own * total;
  if (refusals < kRefusalsForSlowDown || refusals < expected + 3 * std::sqrt(expected + 1)) return;
  // Too fast: what the site admitted over the window (its own refusals counted in) is its rate, and the pace
  // goes just under it.
  const double admitted = (total - refusals + expected) / Seconds(now - answers_.front().at).count();
  const double measured = std::isfinite(admitted) && admitted > 0 ? admitted : 1.0;
  const double asked = phase_ == Phase::Unlimited ? measured : currentRateLocked();
  rate_ = std::max(kHeadroom * std::min(measured, asked), 0.5);
  phase_ = Phase::Cruise;
  phaseStart_ = now;
  lastSlowDown_ = now;
  answers_.clear();
  cruiseWindow_ = {};
  nextGrant_ = std::max(nextGrant_, now);
}

void SitePace::noteCruiseWindow(bool refused, TimePoint now) {
  // Only a cruise that has settled (a window after a slow-down) tells the site's own share.
  if (phase_ != Phase::Cruise || now - phaseStart_ < kWindow) {
    cruiseWindow_ = {};
    return;
  }
  if (cruiseWindow_.answers == 0) cruiseWindow_.start = now;
  ++cruiseWindow_.answers;
  cruiseWindow_.refused += refused ? 1 : 0;
  if (now - cruiseWindow_.start < kWindow) return;
  cruiseShares_.push_back(static_cast<double>(cruiseWindow_.refused) / cruiseWindow_.answers);
  if (cruiseShares_.size() > kCruiseWindowsKept) cruiseShares_.pop_front();
  cruiseWindow_ = {};
}

double SitePace::ownRefusals() const {
  if (cruiseShares_.empty()) return 0;
  std::vector<double> shares(cruiseShares_.begin(), cruiseShares_.end());
  std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2),
                   shares.end());
  return shares[shares.size() / 2];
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
  if (!pace) pace = std::make_unique<SitePace>(kEngineCount);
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
