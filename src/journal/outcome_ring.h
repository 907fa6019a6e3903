#pragma once
// The hand-over between the workers and the journal's writer: a bounded ring that any number of threads
// push to and one thread takes from, without a lock (each slot carries a sequence number that says whose
// turn it is). A worker that finds the ring full is told so at once and never waits.
#include <atomic>
#include <cstdint>
#include <memory>

#include "journal/journal.h"

namespace zv::journal {

// One record as handed over.
struct PendingRecord {
  RunId run = 0;
  std::int64_t atMilliseconds = 0;  // when it was handed over, since 1970
  AttemptReport report;
};

class OutcomeRing {
 public:
  // `capacity` is rounded up to a power of two.
  explicit OutcomeRing(std::size_t capacity);
  OutcomeRing(const OutcomeRing&) = delete;
  OutcomeRing& operator=(const OutcomeRing&) = delete;

  // Moves `item` in and gives its place in the order of pushes, counted from 1; 0 when the ring is full
  // (then `item` is left as it was).
  std::uint64_t tryPush(PendingRecord& item);
  // The single taker: moves the oldest published item out; false when there is none ready.
  bool tryPop(PendingRecord& item);
  // The taker: whether tryPop would give an item now.
  bool readyToPop() const;
  // Positions claimed so far by pushes (each is filled soon after it is claimed).
  std::uint64_t pushed() const { return pushPosition_.load(std::memory_order_acquire); }
  std::size_t capacity() const { return mask_ + 1; }

 private:
  struct Slot {
    std::atomic<std::uint64_t> sequence{0};
    PendingRecord item;
  };
  std::size_t mask_;
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<std::uint64_t> pushPosition_{0};
  alignas(64) std::uint64_t popPosition_ = 0;  // the taker's alone
};

}  // namespace zv::journal
