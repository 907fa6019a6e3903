// Peak memory of the checks when every search answer is a 5 MB page: both engines run at once with 100
// workers each against the local search site, which serves nothing but such pages. Prints the peak
// resident memory beside the bytes in flight (the most checks running at once × the page size) and the
// bound it should stay within, 1.3 × the bytes in flight + 100 MB.
//
//   bench_huge_pages [keywords-per-engine [threads-per-engine]]     (defaults 400 and 100)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/rank_panel.h"
#include "platform/process_memory.h"
#include "rank/check.h"
#include "rank/scheduler.h"
#include "state/app_state.h"
#include "state/background_threads.h"
#include "support/devserver_process.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Resident memory now, in bytes.
double residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// The most memory the process has held resident so far (VmHWM), in bytes.
double peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv;
  keepFreedMemoryForReuse();  // as the program does at start-up
  const int keywordCount = argc >= 2 ? std::atoi(argv[1]) : 400;
  const int threads = argc >= 3 ? std::atoi(argv[2]) : 100;

  test::DevserverOptions options;
  options.faults = "huge=1";  // every search answer is the page grown to 5 MB
  test::DevserverProcess server(options);
  server.applyToSettings();
  const double pageBytes = double(fetchSearchPage(searchPageRequest(EngineKind::Pc, "probe")).body.size());

  MemoryControls controls;
  controls.loadWindow(WindowId::Rank, false);
  AppState state;
  state.companyName = gbk("青岛海蓝装饰工程有限公司");
  for (int i = 0; i < keywordCount; ++i) state.keywordList.append(gbk("青岛装修公司") + std::to_string(i));
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    controls.setText(WindowId::Rank, rankPanel(engine).totalBox, std::to_string(keywordCount));
    controls.setText(WindowId::Rank, rankPanel(engine).threadBox, std::to_string(threads));
  }

  BackgroundThreads runThreads;
  SchedulerHooks hooks;
  hooks.startThread = [&runThreads](std::function<void()> work) { return runThreads.start(std::move(work)); };
  auto scheduler = rankWindowScheduler(controls, state, hooks);

  const double baseline = residentBytes();
  std::atomic<bool> sampling{true};
  int mostInFlight = 0;
  double mostResident = 0;
  std::thread sampler([&] {
    while (sampling) {
      mostInFlight =
          std::max(mostInFlight, state.pcRun.activeWorkers.load() + state.mobileRun.activeWorkers.load());
      mostResident = std::max(mostResident, residentBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  const auto start = std::chrono::steady_clock::now();
  scheduler->start(EngineKind::Pc);
  scheduler->start(EngineKind::Mobile);
  runThreads.waitAll();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sampling = false;
  sampler.join();

  const double peak = std::max(peakResidentBytes(), mostResident);
  const double inFlight = mostInFlight * pageBytes;
  const double bound = 1.3 * inFlight + 100 * kMiB;
  std::printf(
      "huge pages: %d keywords x 2 engines, %d threads each, page %.2f MiB, %.1f s, rows pc %d mobile %d\n"
      "  most checks in flight %d = %.0f MiB in flight; resident before %.0f MiB, peak %.0f MiB\n"
      "  peak / in flight %.2f; bound 1.3 x in flight + 100 MiB = %.0f MiB: %s\n",
      keywordCount, threads, pageBytes / kMiB, seconds, state.pcRun.detectedCount,
      state.mobileRun.detectedCount, mostInFlight, inFlight / kMiB, baseline / kMiB, peak / kMiB,
      inFlight > 0 ? peak / inFlight : 0.0, bound / kMiB, peak <= bound ? "within" : "OVER");
  return 0;
}
