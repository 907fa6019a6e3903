/*
 * Checks mutual exclusion, recursive entry and the independence of the two engines' locks. The
 * test thread holds a lock while a `Contender` tries to enter it from a second thread, and the
 * contender's flag shows whether it got in.
 */
#include "support/critical_section_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "state/app_state.h"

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
  // Joining blocks until the thread has entered and left, so the test must give up the lock before
  // a contender goes out of scope.
  ~Contender() { thread_.join(); }
  bool entered() const { return entered_; }
  bool waitUntilEntered() const {
    // Polls for up to 10 seconds (2000 times 5 ms).
    for (int i = 0; i < 2000 && !entered_; ++i) std::this_thread::sleep_for(5ms);
    return entered_;
  }

 private:
  // Declared before `thread_` so that it is initialised before the thread that sets it starts.
  std::atomic<bool> entered_{false};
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
  // Undoes one of the two enters, so the lock is still held.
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
    Contender mobileWorker(state.mobileRun.lock);
    EXPECT_TRUE(mobileWorker.waitUntilEntered());
  }
  state.pcRun.lock.leave();
}

}  // namespace
}  // namespace zv
