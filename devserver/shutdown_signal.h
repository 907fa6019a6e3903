#pragma once
// Lets answers that wait on purpose (latency, stalls) end at once when the server shuts down.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zv::devserver {

class ShutdownSignal {
 public:
  void trigger() {
    {
      std::lock_guard guard(mutex_);
      triggered_ = true;
    }
    changed_.notify_all();
  }
  // Waits for the duration; false when the shutdown cut the wait short.
  bool sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return triggered_; });
  }
  bool triggered() {
    std::lock_guard guard(mutex_);
    return triggered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool triggered_ = false;
};

}  // namespace zv::devserver
