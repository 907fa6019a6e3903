#pragma once
// Counts the program's own threads (generator, schedulers, check workers) so that shutdown can stop
// starting new ones and wait for the running ones before the state is released. The threads themselves
// are never joined by their starters.
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zv {

class BackgroundThreads {
 public:
  // Starts `work` on a new thread. False, and `work` not run, when stopping or no thread can be made.
  bool start(std::function<void()> work);
  // From now on start() refuses; running threads go on.
  void beginStopping();
  bool stopping() const;
  // Blocks until every started thread has finished its work.
  void waitAll();
  int running() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable allDone_;
  int running_ = 0;
  bool stopping_ = false;
};

// The process's one instance.
BackgroundThreads& backgroundThreads();

}  // namespace zv
