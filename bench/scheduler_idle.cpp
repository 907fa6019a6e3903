// How much CPU a scheduler burns while every worker slot is busy: 50 threads, every check takes 2 s.
// Prints the scheduler thread's CPU time against the wall time of the run, and how often it called the
// interface thread against the checks that ended.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/rank_panel.h"
#include "rank/scheduler.h"
#include "state/app_state.h"
#include "state/background_threads.h"
#include "support/memory_controls.h"

namespace {

// Counts CPU time of the calling thread alone, so both readings have to be taken on the thread
// being measured. Time spent blocked adds nothing, which is what sets a sleeping scheduler apart
// from one that polls.
double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// User plus system time of the whole process. Threads that have already ended still count, so a
// reading after waitAll includes the workers.
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  using namespace zv;
  // With 50 checks of 2 s side by side, 200 keywords come to four rounds, about 8 s of wall time.
  constexpr int kKeywords = 200;
  constexpr int kThreads = 50;
  // Static, so the check hook can use it without a capture even though sleep_for takes it by
  // reference.
  static constexpr auto kCheckTime = std::chrono::seconds(2);

  MemoryControls controls;
  controls.loadWindow(WindowId::Rank, false);
  AppState state;
  for (int i = 1; i <= kKeywords; ++i) state.keywordList.append("kw" + std::to_string(i));
  const RankPanel& panel = rankPanel(EngineKind::Pc);
  controls.setText(WindowId::Rank, panel.totalBox, std::to_string(kKeywords));
  controls.setText(WindowId::Rank, panel.threadBox, std::to_string(kThreads));

  BackgroundThreads threads;
  std::atomic<double> schedulerCpu{0};
  std::atomic<bool> schedulerSeen{false};
  std::thread::id schedulerThread;  // written by the scheduler thread, read after waitAll
  SchedulerHooks hooks;
  // The check sleeps instead of asking a site, so a worker holds its slot for 2 s while using next
  // to no CPU.
  hooks.check = [](EngineKind, std::int32_t, const std::string&, ResultPage) {
    std::this_thread::sleep_for(kCheckTime);
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  };
  // The exchange tests and sets the flag in one step, so a single call gets the measured wrapper,
  // whichever threads the later calls come from.
  hooks.startThread = [&](std::function<void()> work) {
    // The first thread started is the scheduler's own.
    if (!schedulerSeen.exchange(true)) {
      // The locals captured by reference have to outlive this thread, so main must not return
      // before waitAll.
      return threads.start([&schedulerCpu, &schedulerThread, work = std::move(work)] {
        schedulerThread = std::this_thread::get_id();
        const double before = threadCpuSeconds();
        work();
        schedulerCpu = threadCpuSeconds() - before;
      });
    }
    return threads.start(std::move(work));
  };
  auto scheduler = rankWindowScheduler(controls, state, hooks);

  const double processBefore = processCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  scheduler->start(EngineKind::Pc);
  threads.waitAll();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  const double processCpu = processCpuSeconds() - processBefore;

  std::printf("scheduler_idle: %d keywords, %d threads, each check %lld s\n", kKeywords, kThreads,
              static_cast<long long>(kCheckTime.count()));
  std::printf("  wall time            %.2f s\n", wall);
  // The share is CPU seconds over wall seconds: 0.016 s of CPU in an 8 s run prints as 16.0 ms and
  // 0.200%.
  std::printf("  scheduler thread CPU %.1f ms = %.3f%% of a core (target < 1%%)\n", schedulerCpu * 1e3,
              schedulerCpu / wall * 100.0);
  std::printf("  whole process CPU    %.1f ms = %.3f%% of a core\n", processCpu * 1e3,
              processCpu / wall * 100.0);
  const int calls = controls.interfaceCalls(schedulerThread);
  std::printf(
      "  scheduler calls to the interface thread: %d in %.2f s = %.1f/s for %d checks ended "
      "(refresh tick %lld ms: at most %.1f/s)\n",
      calls, wall, calls / wall, kKeywords, static_cast<long long>(kSchedulerRefreshTick.count()),
      1000.0 / double(kSchedulerRefreshTick.count()));
  return 0;
}
