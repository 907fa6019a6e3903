#include "rank/retry_policy.h"

#include <algorithm>
#include <random>

namespace zv {
namespace {

double threadRandom() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

RetryBackoff::RetryBackoff(int retries, RandomSource random)
    : retries_(std::max(retries, 0)), random_(random ? std::move(random) : RandomSource(threadRandom)) {}

std::chrono::milliseconds RetryBackoff::delayAfter(int attempt) const {
  // Doubling stops at the cap: 2 s << 5 is already past 60 s, and larger shifts would overflow.
  const int doublings = std::clamp(attempt - 1, 0, 5);
  const std::int64_t base = std::min<std::int64_t>(kFirstDelay.count() << doublings, kLongestDelay.count());
  const double unit = std::clamp(random_(), 0.0, 1.0);
  const auto jittered = static_cast<std::int64_t>(static_cast<double>(base) * (0.5 + 0.5 * unit));
  return std::chrono::milliseconds(std::clamp<std::int64_t>(jittered, base / 2, base));
}

bool RetryQueue::push(std::int32_t keywordIndex, int attempt, TimePoint now, ResultPage page) {
  if (!backoff_.mayRetry(attempt)) return false;
  const TimePoint due = now + backoff_.delayAfter(attempt);
  std::lock_guard lock(mutex_);
  waiting_.emplace(due, Entry{keywordIndex, attempt + 1, due, page});
  return true;
}

void RetryQueue::putBack(const Entry& entry) {
  std::lock_guard lock(mutex_);
  waiting_.emplace(entry.due, entry);
}

std::optional<RetryQueue::Entry> RetryQueue::popDue(TimePoint now) {
  std::lock_guard lock(mutex_);
  if (waiting_.empty() || waiting_.begin()->first > now) return std::nullopt;
  Entry entry = waiting_.begin()->second;
  waiting_.erase(waiting_.begin());
  return entry;
}

std::optional<RetryQueue::TimePoint> RetryQueue::nextDue() const {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) return std::nullopt;
  return waiting_.begin()->first;
}

std::size_t RetryQueue::size() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::vector<RetryQueue::Entry> RetryQueue::takeAll() {
  std::lock_guard lock(mutex_);
  std::vector<Entry> entries;
  entries.reserve(waiting_.size());
  for (auto& [due, entry] : waiting_) entries.push_back(entry);
  waiting_.clear();
  return entries;
}

}  // namespace zv
