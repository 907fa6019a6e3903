/*
 * Tests that the lock shuts out other threads, lets its holder enter again, and is separate for
 * each engine. The first three tests hold a lock in the test thread and watch whether a Contender
 * gets in; the last has eight threads write shared data under one engine's lock.
 */
#include "support/critical_section_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// Starts a thread that enters `lock`, records that it got in, and leaves.
class Contender {
 public:
  explicit Contender(CriticalSectionLock& lock)
      : thread_([this, &lock] {
          lock.enter();
          entered_ = true;
          lock.leave();
        }) {}
  // The join ends only when the thread has got the lock, so the lock must be free before a
  // Contender is destroyed.
  ~Contender() { thread_.join(); }
  bool entered() const { return entered_; }
  bool waitUntilEntered() const {
    // Gives up after 2000 waits of 5 ms, about 10 s, so a stuck lock fails the expectation first.
    for (int i = 0; i < 2000 && !entered_; ++i) std::this_thread::sleep_for(5ms);
    return entered_;
  }

 private:
  std::atomic<bool> entered_{false};
  // Declared after `entered_`, because members are built in this order and the thread writes the
  // flag as soon as it starts.
  std::thread thread_;
};

TEST(CriticalSectionLock, SecondThreadWaitsUntilTheFirstLeaves) {
  AppState state;
  CriticalSectionLock& lock = state.pcRun.lock;
  lock.enter();
  Contender second(lock);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(second.entered());
  lock.leave();
  EXPECT_TRUE(second.waitUntilEntered());
}

TEST(CriticalSectionLock, RecursiveEnterNeedsAsManyLeaves) {
  CriticalSectionLock lock;
  lock.enter();
  lock.enter();  // the holder enters again without blocking
  Contender other(lock);
  // One of two enters is undone, so the lock is still held.
  lock.leave();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(other.entered());
  lock.leave();
  EXPECT_TRUE(other.waitUntilEntered());
}

TEST(CriticalSectionLock, TheTwoEnginesDoNotWaitForEachOther) {
  AppState state;
  state.pcRun.lock.enter();
  {
    // The inner block joins the mobile worker while the PC lock is still held.
    Contender mobileWorker(state.mobileRun.lock);
    EXPECT_TRUE(mobileWorker.waitUntilEntered());
  }
  state.pcRun.lock.leave();
}

// Workers of one engine append two-part rows and count them under the lock, as the checks do: every row
// comes out whole and the count matches.
TEST(CriticalSectionLock, WorkersOfOneEngineAppendWholeRows) {
  AppState state;
  EngineRun& run = state.run(EngineKind::Mobile);
  std::vector<std::string> rows;
  constexpr int kWorkers = 8;
  constexpr int kRowsEach = 500;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kRowsEach; ++i) {
        std::lock_guard guard(run.lock);
        rows.push_back(std::to_string(w));
        // The row is finished in a second step; without the lock another worker could append in
        // between and this suffix would land on its row.
        rows.back() += ":" + std::to_string(i);
        ++run.detectedCount;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  ASSERT_EQ(run.detectedCount, kWorkers * kRowsEach);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kWorkers * kRowsEach));
  std::vector<int> nextOfWorker(kWorkers, 0);
  for (const auto& row : rows) {
    const auto colon = row.find(':');
    ASSERT_NE(colon, std::string::npos) << row;
    const int worker = std::stoi(row.substr(0, colon));
    // Workers may interleave, but each one's rows must run 0, 1, 2 and so on, so a lost, doubled
    // or mixed row shows up here.
    EXPECT_EQ(std::stoi(row.substr(colon + 1)), nextOfWorker[worker]++) << row;
  }
}

}  // namespace
}  // namespace zv
