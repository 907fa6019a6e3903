/*
 * Holds the result rows of a run and its count of detected keywords, readable while rows are being
 * added. recordHit takes the lock once for both the new row and the count, while the readers lock
 * for themselves and return copies.
 */
#include "state/app_state.h"

#include <cassert>
#include <mutex>
#include <utility>

#include "support/text_codec.h"

namespace zv {

std::int32_t ResultRows::append([[maybe_unused]] const HeldLock& held, ResultEntry entry) {
  // The caller must already hold this table's own mutex, not just some lock. With NDEBUG the check
  // vanishes and `held` goes unused.
  assert(held.owns_lock() && held.mutex() == &lock_);
  rows_.push_back(std::move(entry));
  // The index counts from 0, so the first row returns 0.
  return static_cast<std::int32_t>(rows_.size()) - 1;
}

std::string ResultRows::toolTip(int row) const {
  std::lock_guard guard(lock_);
  // Checked under the lock, since the row count can change until then.
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  return hitsToolTip(rows_[static_cast<std::size_t>(row)].hits);
}

int ResultRows::rowCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(rows_.size());
}

std::string ResultRows::cellText(int row, int column) const {
  static const std::string details = gbk("查看详情");
  std::lock_guard guard(lock_);
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return {};
  const ResultEntry& entry = rows_[static_cast<std::size_t>(row)];
  switch (column) {
    case 0:
      return entry.keyword;
    case 1:
      return positionsText(entry.positions);
    case 2:
      return details;
    default:
      return {};
  }
}

std::int32_t EngineRun::recordHit(std::string keyword, BlockPositions positions, Hits hits) {
  const ResultRows::HeldLock held(lock);
  const std::int32_t index =
      results.append(held, {std::move(keyword), std::move(positions), std::move(hits)});
  // Still under `held`, so detected() cannot run between the new row and its count.
  ++detectedCount;
  return index;
}

std::int32_t EngineRun::detected() {
  std::lock_guard guard(lock);
  return detectedCount;
}

}  // namespace zv
