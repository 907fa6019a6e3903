/*
 * Runs work on detached threads and tracks them by a count instead of handles. For shutdown,
 * beginStopping must come before waitAll, or new work could still start after the wait.
 */
#include "app/background_threads.h"

#include <system_error>
#include <thread>

namespace zv {

bool BackgroundThreads::start(std::function<void()> work) {
  {
    // Refusing and counting share one lock, so work accepted before beginStopping is already
    // visible to a later waitAll.
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    ++running_;
  }
  try {
    std::thread([this, work = std::move(work)] {
      work();
      std::lock_guard lock(mutex_);
      if (--running_ == 0) allDone_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread exists to lower the count, and leaving it raised would block waitAll forever.
    std::lock_guard lock(mutex_);
    if (--running_ == 0) allDone_.notify_all();
    return false;
  }
  return true;
}

void BackgroundThreads::beginStopping() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
}

bool BackgroundThreads::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void BackgroundThreads::waitAll() {
  std::unique_lock lock(mutex_);
  allDone_.wait(lock, [this] { return running_ == 0; });
}

int BackgroundThreads::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

BackgroundThreads& backgroundThreads() {
  static BackgroundThreads instance;
  return instance;
}

}  // namespace zv
