/*
 * Runs each piece of work on a detached thread and keeps the counts that let shutdown wait for it.
 * start() queues the work for an idle thread or makes a new thread that enters serve(), which runs
 * it, reports through finishWork() and lingers for more. Queue, counters and flags live in one
 * Pool under its mutex. At shutdown beginStopping() has to come before waitAll(), or new work
 * could still start during and after the wait.
 */
#include "state/background_threads.h"

#include <system_error>
#include <thread>

namespace zv {

BackgroundThreads::BackgroundThreads() : pool_(std::make_shared<Pool>()) {}

BackgroundThreads::~BackgroundThreads() {
  {
    std::lock_guard lock(pool_->mutex);
    pool_->closing = true;
  }
  pool_->workArrived.notify_all();
}

bool BackgroundThreads::start(std::function<void()> work) {
  Pool& pool = *pool_;
  {
    std::lock_guard lock(pool.mutex);
    if (pool.stopping || pool.closing) return false;
    // Counted before a thread has the work, so waitAll() cannot see zero between this call and the
    // moment the work begins.
    ++pool.running;
    // Every idle thread takes one work; more works than idle threads need new threads.
    if (static_cast<int>(pool.handedOut.size()) < pool.idle) {
      // A woken thread lowers `idle` only once it holds the mutex, so works already queued are set
      // against it: with 2 idle and 1 queued this work still finds a thread, with 2 queued it
      // needs a new one.
      pool.handedOut.push_back(std::move(work));
      pool.workArrived.notify_one();
      return true;
    }
  }
  try {
    // The thread holds its own shared_ptr to the pool, which keeps mutex and queue alive after the
    // BackgroundThreads object is gone.
    std::thread([pool = pool_, work = std::move(work)]() mutable { serve(pool, std::move(work)); }).detach();
  } catch (const std::system_error&) {
    // Takes back the count made above, and wakes waitAll() if nothing else is running.
    finishWork(pool);
    return false;
  }
  return true;
}

void BackgroundThreads::serve(const std::shared_ptr<Pool>& pool, std::function<void()> work) {
  for (;;) {
    work();
    work = nullptr;  // what the work holds is released before the thread waits
    finishWork(*pool);

    // Until the mutex is taken again this thread counts as neither running nor idle, so a start()
    // in that gap does not rely on it.
    std::unique_lock lock(pool->mutex);
    ++pool->idle;
    pool->workArrived.wait_for(lock, kIdleLinger,
                               [&] { return !pool->handedOut.empty() || pool->stopping || pool->closing; });
    --pool->idle;
    // Work handed out is always taken, even by a thread that was about to leave.
    if (pool->handedOut.empty()) return;
    work = std::move(pool->handedOut.front());
    pool->handedOut.pop_front();
  }
}

void BackgroundThreads::finishWork(Pool& pool) {
  std::lock_guard lock(pool.mutex);
  if (--pool.running == 0) pool.allDone.notify_all();
}

void BackgroundThreads::beginStopping() {
  {
    std::lock_guard lock(pool_->mutex);
    pool_->stopping = true;
  }
  pool_->workArrived.notify_all();
}

bool BackgroundThreads::stopping() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->stopping;
}

void BackgroundThreads::waitAll() {
  std::unique_lock lock(pool_->mutex);
  pool_->allDone.wait(lock, [this] { return pool_->running == 0; });
}

int BackgroundThreads::running() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->running;
}

int BackgroundThreads::idleThreads() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->idle;
}

BackgroundThreads& backgroundThreads() {
  static BackgroundThreads instance;
  return instance;
}

}  // namespace zv
