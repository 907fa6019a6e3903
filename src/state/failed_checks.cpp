/*
 * Keeps the unfinished checks in one vector sorted by engine and keyword index, so that a binary
 * search finds an entry and the vector's order is also the row order. Each public method takes
 * `lock_` itself or calls one that does, and hands results out as copies. `version_` tells a
 * reader that rows it has already read may no longer hold; a row added at the very end leaves it
 * alone.
 */
#include "state/failed_checks.h"

#include <algorithm>
#include <mutex>
#include <tuple>

namespace zv {

namespace {

// The engine slot is compared first: mobile's keyword 1 is (1, 1) and sorts after PC's keyword
// 900, (0, 900).
auto sortKey(EngineKind engine, std::int32_t keywordIndex) {
  return std::make_tuple(engineSlot(engine), keywordIndex);
}

}  // namespace

// The caller holds `lock_`. The result is the first entry not below the key, which may be another
// keyword's entry or the end, so callers compare both fields before using it.
std::vector<FailedChecks::Entry>::const_iterator FailedChecks::findLocked(EngineKind engine,
                                                                          std::int32_t keywordIndex) const {
  return std::lower_bound(
      entries_.begin(), entries_.end(), sortKey(engine, keywordIndex),
      [](const Entry& entry, const auto& key) { return sortKey(entry.engine, entry.keywordIndex) < key; });
}

void FailedChecks::record(EngineKind engine, std::int32_t keywordIndex, std::string keyword,
                          std::string reason) {
  std::lock_guard guard(lock_);
  auto at = findLocked(engine, keywordIndex);
  if (at != entries_.end() && at->engine == engine && at->keywordIndex == keywordIndex) {
    // The search gives a const iterator; its offset leads to the entry that can be changed. The
    // keyword text stored at the first failure stays.
    Entry& existing = entries_[static_cast<std::size_t>(at - entries_.begin())];
    existing.reason = std::move(reason);
    ++existing.attempts;
    ++version_;
    return;
  }
  // A new row moves the rows behind it.
  if (at != entries_.end()) ++version_;
  // Inserting at the search result keeps the order. With PC keywords 2 and 7 listed, 5 goes
  // between them and shifts 7, which raises the version, while 9 goes last and moves nothing.
  entries_.insert(at, Entry{engine, keywordIndex, std::move(keyword), std::move(reason), 1});
}

void FailedChecks::remove(EngineKind engine, std::int32_t keywordIndex) {
  std::lock_guard guard(lock_);
  auto at = findLocked(engine, keywordIndex);
  if (at == entries_.end() || at->engine != engine || at->keywordIndex != keywordIndex) return;
  entries_.erase(at);
  ++version_;
}

void FailedChecks::clear(EngineKind engine) {
  std::lock_guard guard(lock_);
  const auto removed =
      std::erase_if(entries_, [engine](const Entry& entry) { return entry.engine == engine; });
  // A clear that removes nothing leaves the version as it was, so readers have no cause to read
  // the rows again.
  if (removed > 0) ++version_;
}

int FailedChecks::count(EngineKind engine) const {
  std::lock_guard guard(lock_);
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(),
                                        [engine](const Entry& e) { return e.engine == engine; }));
}

int FailedChecks::total() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(entries_.size());
}

std::vector<std::int32_t> FailedChecks::keywordIndexes(EngineKind engine) const {
  std::lock_guard guard(lock_);
  std::vector<std::int32_t> indexes;
  for (const Entry& entry : entries_) {
    if (entry.engine == engine) indexes.push_back(entry.keywordIndex);
  }
  return indexes;
}

std::vector<FailedChecks::Entry> FailedChecks::entries() const {
  std::lock_guard guard(lock_);
  return entries_;
}

// Takes no lock here because total() does, and std::mutex must not be locked twice by one thread.
int FailedChecks::rowCount() const {
  return total();
}

std::string FailedChecks::cellText(int row, int column) const {
  std::lock_guard guard(lock_);
  // Rows may have left since the caller asked for the count, so the row is checked under this
  // lock; a negative one is ruled out before the cast turns it into a huge index.
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return {};
  const Entry& entry = entries_[static_cast<std::size_t>(row)];
  switch (column) {
    case 0:
      return entry.keyword;
    case 1:
      return engineTitle(entry.engine);
    case 2:
      return entry.reason;
    case 3:
      return std::to_string(entry.attempts);
    default:
      return {};
  }
}

std::uint64_t FailedChecks::rowsVersion() const {
  std::lock_guard guard(lock_);
  return version_;
}

}  // namespace zv
