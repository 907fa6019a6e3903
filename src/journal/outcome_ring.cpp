/*
 * Passes records from many pushing threads to one taking thread. For position p, a slot's sequence
 * reads p while free, p + 1 once filled, and p + capacity after the take, which frees it for the
 * next lap. The release store and acquire load of that number also hand over the item itself.
 */
#include "journal/outcome_ring.h"

#include <bit>

namespace zv::journal {

// With a single slot, "filled" and "free for the next lap" would be the same number, hence at
// least two. A capacity of 5 gives 8 slots and mask 7.
OutcomeRing::OutcomeRing(std::size_t capacity)
    : mask_(std::bit_ceil(capacity < 2 ? std::size_t{2} : capacity) - 1),
      slots_(std::make_unique<Slot[]>(mask_ + 1)) {
  for (std::size_t i = 0; i <= mask_; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
}

std::uint64_t OutcomeRing::tryPush(PendingRecord& item) {
  std::uint64_t position = pushPosition_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[position & mask_];
    const std::uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
    const auto lead = static_cast<std::int64_t>(sequence - position);
    if (lead == 0) {
      // The slot is free for this position: claim the position.
      if (pushPosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        slot.item = std::move(item);
        slot.sequence.store(position + 1, std::memory_order_release);
        return position + 1;
      }
    } else if (lead < 0) {
      return 0;  // the slot still holds an item from one lap earlier: full
    } else {
      position = pushPosition_.load(std::memory_order_relaxed);
    }
  }
}

bool OutcomeRing::readyToPop() const {
  return slots_[popPosition_ & mask_].sequence.load(std::memory_order_acquire) == popPosition_ + 1;
}

bool OutcomeRing::tryPop(PendingRecord& item) {
  Slot& slot = slots_[popPosition_ & mask_];
  if (slot.sequence.load(std::memory_order_acquire) != popPosition_ + 1) return false;
  item = std::move(slot.item);
  slot.sequence.store(popPosition_ + mask_ + 1, std::memory_order_release);
  ++popPosition_;
  return true;
}

}  // namespace zv::journal
