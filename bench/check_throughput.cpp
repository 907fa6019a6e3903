// Keywords per second of the real scheduler and check against the local search site, whose answers
// take a fixed latency, compared with the ideal rate (threads / latency), and the client's CPU time per
// keyword (the search site runs in its own process). Beside each full check runs, in the same process and
// settings, a fetch-only floor: the same scheduler and transport fetching the same pages, with no page work;
// and the full check again with every outcome kept in a journal (in a fresh temporary folder per run).
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/rank_panel.h"
#include "journal/journal.h"
#include "platform/process_memory.h"
#include "rank/check.h"
#include "rank/scheduler.h"
#include "run/check_run.h"
#include "run/journal_run_keeper.h"
#include "state/app_state.h"
#include "state/background_threads.h"
#include "support/child_process.h"
#include "support/devserver_process.h"
#include "support/memory_controls.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace {

double processCpuSeconds() {
  return zv::test::processCpuSeconds();
}

enum class Mode { fetchOnly, fullCheck, withJournal };

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::fetchOnly:
      return "fetch only";
    case Mode::fullCheck:
      return "full check";
    case Mode::withJournal:
      return "+ journal";
  }
  return "";
}

struct RunFigures {
  double seconds = 0;
  double cpuSeconds = 0;
  int rows = 0;
};

// One run of the PC scheduler over `keywords` with `threads` workers, through the in-memory window. With
// `fetchOnly` each worker only fetches its page; `withJournal` keeps every outcome as the program does.
// The time ends with the last check; the CPU time also counts the journal's writing what it still held.
RunFigures runChecks(const zv::KeywordList& keywords, int threads, const std::string& companyName,
                     Mode mode) {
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
  zv::test::TempDir journalFolder;
  std::unique_ptr<Journal> journal;
  std::shared_ptr<JournalRunKeeper> keeper;
  if (mode == Mode::withJournal) {
    journal = Journal::open(journalFolder.path().string());
    if (!journal->usable()) std::fprintf(stderr, "the journal cannot be used\n");
    keeper = std::make_shared<JournalRunKeeper>(*journal, state);
    // The list is stored before the clock starts, as the window stores it before the first Start.
    keeper->prepare();
    backgroundThreads().waitAll();
  }
  if (mode == Mode::fetchOnly) {
    hooks.check = [&state](EngineKind engine, std::int32_t index, const std::string&, ResultPage page) {
      const std::string keyword(state.keywordList.at(static_cast<std::size_t>(index)));
      const HttpResponse response = fetchSearchPage(searchPageRequest(engine, keyword, page.number));
      if (response.error != TransferError::None) std::fprintf(stderr, "a fetch failed\n");
      return CheckAttemptResult{CheckOutcome::not_ranked, {}, response.status, {}};
    };
  }
  auto run = CheckRun::create(EngineKind::Pc, state, std::make_shared<RankPanelView>(controls, state), keeper,
                              hooks);

  const double cpuBefore = processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  run->start();
  runThreads.waitAll();
  RunFigures figures;
  figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  journal.reset();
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
  // The first run finds the site building every page afresh and is not counted; then floor and full check
  // alternate, so that both meet the same machine.
  runChecks(keywords, threads, gbk(companyUtf8), Mode::fullCheck);
  double floorRate = 0, floorCpu = 0, fullRate = 0, fullCpu = 0, journalRate = 0, journalCpu = 0;
  constexpr int kRounds = 2;
  for (int round = 0; round < kRounds; ++round) {
    for (Mode mode : {Mode::fetchOnly, Mode::fullCheck, Mode::withJournal}) {
      const RunFigures figures = runChecks(keywords, threads, gbk(companyUtf8), mode);
      const double rate = keywordCount / figures.seconds;
      const double cpuMs = figures.cpuSeconds * 1000.0 / keywordCount;
      std::printf(
          "latency %3d ms, %3d threads, %-10s: %5d keywords in %6.2f s = %6.1f kw/s = %5.1f%% of ideal "
          "%6.1f; client CPU %.3f ms/keyword; rows %d\n",
          latencyMs, threads, modeName(mode), keywordCount, figures.seconds, rate, rate / ideal * 100.0,
          ideal, cpuMs, figures.rows);
      const bool floor = mode == Mode::fetchOnly, full = mode == Mode::fullCheck;
      (floor ? floorRate : full ? fullRate : journalRate) += rate / kRounds;
      (floor ? floorCpu : full ? fullCpu : journalCpu) += cpuMs / kRounds;
    }
  }
  std::printf(
      "latency %3d ms, %3d threads: full check %.1f%% of the fetch-only floor's keywords/s (target >= 98%%); "
      "client CPU %+.3f ms/keyword over the floor (target <= 0.1 ms); %.1f%% of ideal (old target >= "
      "%.0f%%)\n",
      latencyMs, threads, fullRate / floorRate * 100.0, fullCpu - floorCpu, fullRate / ideal * 100.0, target);
  std::printf(
      "latency %3d ms, %3d threads: with the journal %.1f%% of the full check's keywords/s (target >= 98%%); "
      "client CPU %+.3f ms/keyword for the journal\n",
      latencyMs, threads, journalRate / fullRate * 100.0, journalCpu - fullCpu);
}

}  // namespace

int main(int argc, char** argv) {
  zv::keepFreedMemoryForReuse();  // as the program does at start-up
  // One measurement: latency-ms threads keywords [target-percent].
  if (argc >= 4) {
    measure(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), argc >= 5 ? std::atof(argv[4]) : 0);
    return 0;
  }
#ifdef _WIN32
  // Under Wine: the first configuration, in this process (the Linux build's figure to compare with is
  // the same configuration's).
  measure(50, 10, 2000, 95);
#else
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
#endif
  return 0;
}
