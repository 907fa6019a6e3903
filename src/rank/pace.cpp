#include "rank/pace.h"

#include <algorithm>

#include "support/text_codec.h"

namespace zv {

AdaptivePace::AdaptivePace(int userThreads)
    : userThreads_(std::max(userThreads, 1)), concurrency_(userThreads_) {}

void AdaptivePace::onOutcome(CheckOutcome outcome, TimePoint startedAt, TimePoint now) {
  std::lock_guard lock(mutex_);
  const bool blocked = outcome == CheckOutcome::blocked;
  if (!blocked && !isFinal(outcome)) return;
  if (blocked) {
    cleanRun_ = 0;
    if (lastSlowDown_ && startedAt < *lastSlowDown_) return;
  }
  latestAnswers_.push_back(blocked);
  if (blocked) ++blocksInWindow_;
  if (latestAnswers_.size() > std::size_t(kAnswerWindow)) {
    if (latestAnswers_.front()) --blocksInWindow_;
    latestAnswers_.pop_front();
  }
  if (blocked) {
    if (blocksInWindow_ < kBlocksForSlowDown) return;
    if (concurrency_ > 1) {
      concurrency_ = std::max(concurrency_ / 2, 1);
    } else {
      interval_ = interval_.count() == 0 ? kFirstInterval : std::min(interval_ * 2, kLongestInterval);
    }
    lastSlowDown_ = now;
    latestAnswers_.clear();
    blocksInWindow_ = 0;
    return;
  }
  if (concurrency_ == userThreads_ && interval_.count() == 0) return;
  if (++cleanRun_ < kCleanRunForStep) return;
  cleanRun_ = 0;
  concurrency_ = std::min(concurrency_ + 1, userThreads_);
  interval_ /= 2;
  if (interval_ < kFirstInterval) interval_ = std::chrono::milliseconds(0);
}

void AdaptivePace::setUserThreads(int userThreads) {
  std::lock_guard lock(mutex_);
  const bool followsUser = concurrency_ == userThreads_ && interval_.count() == 0;
  userThreads_ = std::max(userThreads, 1);
  concurrency_ = followsUser ? userThreads_ : std::min(concurrency_, userThreads_);
}

int AdaptivePace::userThreads() const {
  std::lock_guard lock(mutex_);
  return userThreads_;
}

int AdaptivePace::allowedConcurrency() const {
  std::lock_guard lock(mutex_);
  return concurrency_;
}

std::chrono::milliseconds AdaptivePace::minimumInterval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

bool AdaptivePace::slowed() const {
  std::lock_guard lock(mutex_);
  return concurrency_ < userThreads_ || interval_.count() > 0;
}

bool AdaptivePace::mayStart(TimePoint now, std::optional<TimePoint> lastStart) const {
  std::lock_guard lock(mutex_);
  return !lastStart || now - *lastStart >= interval_;
}

std::string AdaptivePace::paceText() const {
  std::lock_guard lock(mutex_);
  std::string text = gbk("当前并发 ") + std::to_string(concurrency_) + gbk("，");
  if (interval_.count() == 0) return text + gbk("无间隔");
  // Tenths of a second, without a trailing ".0": halving 30 s gives 15, 7.5, 3.8 and 1.9 s.
  const auto tenths = (interval_.count() + 50) / 100;
  std::string seconds = std::to_string(tenths / 10);
  if (tenths % 10 != 0) seconds += "." + std::to_string(tenths % 10);
  return text + gbk("间隔 ") + seconds + gbk("秒");
}

}  // namespace zv
