#pragma once
// The lock of one engine: guards its result list and detected count. Recursive, like the critical section
// the program was designed around; never copied.
#include <mutex>

namespace zv {

class CriticalSectionLock {
 public:
  CriticalSectionLock() = default;
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  void enter() { mutex_.lock(); }
  void leave() { mutex_.unlock(); }
  // For std::lock_guard and friends.
  void lock() { enter(); }
  void unlock() { leave(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace zv
