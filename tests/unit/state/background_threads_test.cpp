/*
 * Exercises the thread pool with real threads: works running at the same time, reuse of an idle
 * thread, waiting, and stopping. A test hands lambdas to `start`, calls `waitAll` to learn that
 * they are done, and then reads what they recorded. Since the lambdas mostly capture locals by
 * reference, `waitAll` has to come before those locals go out of scope.
 */
#include "state/background_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zv {
namespace {

using namespace std::chrono_literals;

// Releases every waiter once `expected` of them have arrived; false when that did not happen in time.
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}
  bool arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (++arrived_ == expected_) allArrived_.notify_all();
    // The wait gives up the mutex so that others can arrive. The last to arrive finds the
    // condition already true and passes straight through; if somebody is missing, the waiters get
    // false after 10 seconds instead of hanging the test.
    return allArrived_.wait_for(lock, 10s, [this] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable allArrived_;
  int expected_;
  int arrived_ = 0;
};

TEST(BackgroundThreads, EveryWorkRunsAtOnceOnAThreadOfItsOwn) {
  // 40 works that can only finish once all 40 run at the same time, started in two waves so the
  // second wave meets the idle threads of a first one.
  BackgroundThreads threads;
  for (int wave = 0; wave < 2; ++wave) {
    constexpr int kWorks = 40;
    Rendezvous rendezvous(kWorks);
    std::atomic<int> met{0};
    std::mutex idsMutex;
    std::set<std::thread::id> ids;
    for (int i = 0; i < kWorks; ++i) {
      ASSERT_TRUE(threads.start([&] {
        if (rendezvous.arriveAndWait()) ++met;
        std::lock_guard lock(idsMutex);
        ids.insert(std::this_thread::get_id());
      }));
    }
    threads.waitAll();
    EXPECT_EQ(met.load(), kWorks) << "wave " << wave;
    // All 40 works are held at the rendezvous together, so no thread can have served two of them,
    // and 40 different ids must appear.
    EXPECT_EQ(ids.size(), std::size_t(kWorks)) << "wave " << wave;
    EXPECT_EQ(threads.running(), 0);
  }
}

TEST(BackgroundThreads, AFinishedThreadTakesTheNextWork) {
  BackgroundThreads threads;
  std::promise<std::thread::id> first, second;
  ASSERT_TRUE(threads.start([&] { first.set_value(std::this_thread::get_id()); }));
  const std::thread::id firstId = first.get_future().get();
  threads.waitAll();
  // `waitAll` reports that the work is done, which can be slightly before its thread counts as
  // idle, so this polls for up to 5 seconds (1000 times 5 ms).
  for (int i = 0; i < 1000 && threads.idleThreads() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(threads.idleThreads(), 1);
  ASSERT_TRUE(threads.start([&] { second.set_value(std::this_thread::get_id()); }));
  EXPECT_EQ(second.get_future().get(), firstId);
  threads.waitAll();
}

TEST(BackgroundThreads, WaitAllWaitsForWorkAndWhatItHolds) {
  BackgroundThreads threads;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  std::atomic<bool> finished{false};
  // Moving `held` into the lambda leaves the test with only the weak pointer, which expires once
  // the pool has let go of the work.
  ASSERT_TRUE(threads.start([held = std::move(held), &finished] {
    std::this_thread::sleep_for(100ms);
    finished = true;
  }));
  threads.waitAll();
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(watch.expired()) << "the work's captures must be released before waitAll returns";
}

TEST(BackgroundThreads, StoppingRefusesNewWorkAndLetsRunningWorkFinish) {
  BackgroundThreads threads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  ASSERT_TRUE(threads.start([released, &finished] {
    released.wait();
    finished = true;
  }));
  threads.beginStopping();
  EXPECT_TRUE(threads.stopping());
  bool ranRefused = false;
  EXPECT_FALSE(threads.start([&] { ranRefused = true; }));
  // The refused work is not counted; the 1 is the work still blocked on `released`.
  EXPECT_EQ(threads.running(), 1);
  // Must come before `waitAll`, which would otherwise wait forever for the blocked work.
  release.set_value();
  threads.waitAll();
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(ranRefused);
}

TEST(BackgroundThreads, IdleThreadsOutliveTheirOwnerSafely) {
  // Idle threads hold the pool's state, not the object: destroying it while they wait is safe.
  for (int i = 0; i < 20; ++i) {
    auto threads = std::make_unique<BackgroundThreads>();
    for (int j = 0; j < 5; ++j) ASSERT_TRUE(threads->start([] {}));
    threads->waitAll();
    threads.reset();
  }
}

}  // namespace
}  // namespace zv
