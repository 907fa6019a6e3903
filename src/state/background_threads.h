#pragma once
// Counts the program's own threads (generator, schedulers, check workers) so that shutdown can stop
// starting new ones and wait for the running ones before the state is released. The threads themselves
// are never joined by their starters.
//
// A thread whose work has finished stays for a few seconds, ready for the next work: a run starts one
// check per keyword, and reusing threads spares each check a thread start, a fresh stack and its page
// faults.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zv {

class BackgroundThreads {
 public:
  BackgroundThreads();
  // Idle threads leave; threads still working finish on their own.
  ~BackgroundThreads();
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  // Runs `work` on a thread of its own, at once: an idle thread takes it, or a new one is started.
  // False, and `work` not run, when stopping or no thread can be made.
  bool start(std::function<void()> work);
  // From now on start() refuses; running threads go on, idle ones leave.
  void beginStopping();
  bool stopping() const;
  // Blocks until every started work has finished.
  void waitAll();
  // Works started and not yet finished.
  int running() const;
  // Threads waiting for work.
  int idleThreads() const;

  // How long a thread waits for new work before it leaves.
  static constexpr std::chrono::seconds kIdleLinger{5};

 private:
  // Shared with the threads, which may outlive this object by the moment it takes them to leave.
  struct Pool {
    std::mutex mutex;
    std::condition_variable workArrived;
    std::condition_variable allDone;
    std::deque<std::function<void()>> handedOut;  // taken by idle threads, first come first served
    int running = 0;
    int idle = 0;
    bool stopping = false;
    bool closing = false;
  };
  static void serve(const std::shared_ptr<Pool>& pool, std::function<void()> work);
  static void finishWork(Pool& pool);

  std::shared_ptr<Pool> pool_;
};

// The process's one instance.
BackgroundThreads& backgroundThreads();

}  // namespace zv
