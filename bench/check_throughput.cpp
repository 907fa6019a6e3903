// Keywords per second of the real scheduler and check against the local search site, whose answers
// take a fixed latency, compared with the ideal rate (threads / latency), and the client's CPU time per
// keyword (the search site runs in its own process).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process_memory.h"
#include "rank/rank_panel.h"
#include "rank/scheduler.h"
#include "state/app_state.h"
#include "state/background_threads.h"
#include "support/devserver_process.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace {

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct RunFigures {
  double seconds = 0;
  double cpuSeconds = 0;
  int rows = 0;
};

// One run of the PC scheduler over `keywords` with `threads` workers, through the in-memory window.
RunFigures runChecks(const zv::KeywordList& keywords, int threads, const std::string& companyName) {
  using namespace zv;
  MemoryControls controls;
  controls.loadWindow(WindowId::Rank, false);
  AppState state;
  state.companyName = companyName;
  for (std::size_t i = 1; i <= keywords.size(); ++i) state.keywordList.append(keywords.at(i));
  const RankPanel& panel = rankPanel(EngineKind::Pc);
  controls.setText(WindowId::Rank, panel.totalBox, std::to_string(keywords.size()));
  controls.setText(WindowId::Rank, panel.threadBox, std::to_string(threads));

  BackgroundThreads runThreads;
  SchedulerHooks hooks;
  hooks.startThread = [&runThreads](std::function<void()> work) { return runThreads.start(std::move(work)); };
  auto scheduler = CheckScheduler::create(controls, state, hooks);

  const double cpuBefore = processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  scheduler->start(EngineKind::Pc);
  runThreads.waitAll();
  RunFigures figures;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.cpuSeconds = processCpuSeconds() - cpuBefore;
  figures.rows = state.pcRun.detectedCount;
  return figures;
}

void measure(int latencyMs, int threads, int keywordCount, double target) {
  using namespace zv;
  const char* const companyUtf8 = "杭州ABC网络科技有限公司";
  test::DevserverOptions options;
  options.latencyMs = latencyMs;
  options.company = companyUtf8;
  test::DevserverProcess server(options);
  server.applyToSettings();

  KeywordList keywords;
  for (int i = 0; i < keywordCount; ++i) keywords.append(gbk("北京网站优化") + " " + std::to_string(i));

  const double ideal = threads * 1000.0 / latencyMs;
  // The first run finds the site building every page afresh; the second is served from its page cache.
  for (const char* pass : {"cold", "warm"}) {
    const RunFigures figures = runChecks(keywords, threads, gbk(companyUtf8));
    const double rate = keywordCount / figures.seconds;
    std::printf(
        "latency %3d ms, %3d threads, %s site: %5d keywords in %6.2f s = %6.1f kw/s, ideal %6.1f kw/s = "
        "%5.1f%% (target >= %.0f%%); client CPU %.3f ms/keyword (target < 1 ms); rows %d\n",
        latencyMs, threads, pass, keywordCount, figures.seconds, rate, ideal, rate / ideal * 100.0, target,
        figures.cpuSeconds * 1000.0 / keywordCount, figures.rows);
  }
}

}  // namespace

int main(int argc, char** argv) {
  zv::keepFreedMemoryForReuse();  // as the program does at start-up
  // One measurement: latency-ms threads keywords [target-percent].
  if (argc >= 4) {
    measure(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), argc >= 5 ? std::atof(argv[4]) : 0);
    return 0;
  }
  // Each measurement runs in a process of its own: a process trusts the CA of the first site it met.
  struct Config {
    int latencyMs, threads;
    double target;
  };
  for (const Config& config : {Config{50, 10, 95}, Config{200, 100, 90}}) {
    const std::string latency = std::to_string(config.latencyMs);
    const std::string threads = std::to_string(config.threads);
    const std::string target = std::to_string(int(config.target));
    const pid_t child = fork();
    if (child == 0) {
      const char* args[] = {argv[0], latency.c_str(), threads.c_str(), "2000", target.c_str(), nullptr};
      execv("/proc/self/exe", const_cast<char* const*>(args));
      _exit(127);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
  }
  return 0;
}
