// zelvoran-check beside the window program on the same local search site: keywords per second of the
// executable (its records read from a pipe) and of the window program's path in this process (the
// scheduler shown on the RankWindow's panel, keeping the journal), runs taking turns so that both meet
// the same machine; and the executable's memory as the run goes on, which must not grow with the keywords
// already checked beyond the list's and the journal's bytes.
//
//   bench_cli_throughput [keywords [threads [latency-ms]]]     default 10000 100 200
//   bench_cli_throughput memory [keywords]                      zelvoran-check alone, 100 threads, 200 ms

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/rank_panel.h"
#include "journal/journal.h"
#include "platform/process_memory.h"
#include "rank/check_setup.h"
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

const char* const kCompanyUtf8 = "杭州ABC网络科技有限公司";

long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

long fileKb(const std::filesystem::path& folder) {
  std::uintmax_t bytes = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return static_cast<long>(bytes / 1024);
}

// The window program's path: the PC scheduler shown on the RankWindow's panel, its runs kept in a journal.
double windowRun(const zv::KeywordList& keywords, int threads, const std::string& dataDir) {
  using namespace zv;
  MemoryControls controls;
  controls.loadWindow(WindowId::Rank, false);
  AppState state;
  state.companyName = gbk(kCompanyUtf8);
  for (std::size_t i = 1; i <= keywords.size(); ++i) state.keywordList.append(keywords.at(i));
  const RankPanel& panel = rankPanel(EngineKind::Pc);
  controls.setText(WindowId::Rank, panel.totalBox, std::to_string(keywords.size()));
  controls.setText(WindowId::Rank, panel.threadBox, std::to_string(threads));

  const std::unique_ptr<Journal> journal = Journal::open(dataDir);
  auto keeper = std::make_shared<JournalRunKeeper>(*journal, state);
  BackgroundThreads runThreads;
  SchedulerHooks hooks = schedulerHooks(checkSetup(settings()));
  hooks.startThread = [&runThreads](std::function<void()> work) { return runThreads.start(std::move(work)); };
  auto run = CheckRun::create(EngineKind::Pc, state, std::make_shared<RankPanelView>(controls, state), keeper,
                              hooks);

  // The run begins in the journal (a new one on the whole list) within the time, as before.
  const auto start = std::chrono::steady_clock::now();
  run->start();
  runThreads.waitAll();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.failedChecks.total() > 0)
    std::printf("  (window: %d keywords failed)\n", state.failedChecks.total());
  return seconds;
}

struct CommandFigures {
  double seconds = 0;
  long peakKb = 0;
  std::vector<long> residentAtTenths;  // after 1/10, 2/10, ... 9/10 of the records
  double firstRecordSeconds = 0;       // from the start of the process
  double lastRecordSeconds = 0;
  int exitStatus = 0;
};

CommandFigures commandRun(const zv::test::DevserverProcess& server, const std::string& list, int keywordCount,
                          int threads, const std::string& dataDir) {
  zv::test::ChildOptions options;
  options.arguments = {ZELVORAN_CHECK_PATH,     "-q", "-e",         "pc", "-t",
                       std::to_string(threads), "-c", kCompanyUtf8, list};
  options.environment = {{"ZELVORAN_REPORT_ORIGIN", server.reportOrigin()},
                         {"ZELVORAN_PC_SEARCH_HOST", server.searchHost()},
                         {"ZELVORAN_MOBILE_SEARCH_HOST", server.searchHost()},
                         {"ZELVORAN_CA_FILE", server.caFile()},
                         {"ZELVORAN_DATA_DIR", dataDir},
                         {"ZELVORAN_PROXIES", ""},
                         {"ZELVORAN_RETRIES", ""}};
  CommandFigures figures;
  std::size_t scanned = 0;
  long records = 0;
  const auto started = std::chrono::steady_clock::now();
  options.watch = [&](const std::string& out, const std::string&, pid_t child) {
    const long before = records;
    for (; scanned < out.size(); ++scanned) records += out[scanned] == '\n';
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (before == 0 && records > 0) figures.firstRecordSeconds = now;
    if (before < keywordCount && records >= keywordCount) figures.lastRecordSeconds = now;
    const auto tenth = static_cast<std::size_t>(records * 10 / keywordCount);
    while (figures.residentAtTenths.size() < std::min<std::size_t>(tenth, 9)) {
      figures.residentAtTenths.push_back(residentKb(child));
    }
    return 0;
  };
  const zv::test::ChildResult result = zv::test::runChild(options);
  figures.seconds = result.seconds;
  figures.peakKb = result.peakMemoryKb;
  figures.exitStatus = result.exitStatus;
  if (result.exitStatus != 0)
    std::printf("  (zelvoran-check exited %d: %s)\n", result.exitStatus, result.err.c_str());
  return figures;
}

void printMemory(const CommandFigures& command, const std::string& dataDir) {
  std::printf("  resident set after each tenth of the keywords (MB):");
  for (long kb : command.residentAtTenths) std::printf(" %.1f", kb / 1024.0);
  std::printf("; peak %.1f MB; journal on disk %.1f MB\n", command.peakKb / 1024.0, fileKb(dataDir) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv;
  keepFreedMemoryForReuse();  // as both programs do at start-up
  const bool memoryOnly = argc > 1 && std::string(argv[1]) == "memory";
  const int first = memoryOnly ? 2 : 1;
  const int keywordCount = argc > first ? std::atoi(argv[first]) : 10000;
  const int threads = !memoryOnly && argc > 2 ? std::atoi(argv[2]) : 100;
  const int latencyMs = !memoryOnly && argc > 3 ? std::atoi(argv[3]) : 200;

  test::DevserverOptions options;
  options.latencyMs = latencyMs;
  options.company = kCompanyUtf8;
  test::DevserverProcess server(options);
  server.applyToSettings();
  test::TempDir dir;

  KeywordList keywords;
  std::string file;
  for (int i = 0; i < keywordCount; ++i) {
    const std::string keyword = gbk("北京网站优化") + " " + std::to_string(i);
    keywords.append(keyword);
    file += keyword + "\r\n";
  }
  const std::string list = dir.file("list.txt");
  std::ofstream(list, std::ios::binary) << file;

  const double ideal = threads * 1000.0 / latencyMs;
  std::printf("%d keywords, %d threads, %d ms latency (ideal %.0f keywords/s); list %ld KB\n", keywordCount,
              threads, latencyMs, ideal, static_cast<long>(file.size() / 1024));
  if (memoryOnly) {
    const CommandFigures command = commandRun(server, list, keywordCount, threads, dir.file("memory"));
    std::printf("zelvoran-check : %6.2f s = %6.1f keywords/s\n", command.seconds,
                keywordCount / command.seconds);
    printMemory(command, dir.file("memory"));
    return command.exitStatus;
  }
  // The first run finds the site building its pages afresh and is not counted.
  windowRun(keywords, threads, dir.file("warm-up"));
  double windowRate = 0;
  double commandRate = 0;
  constexpr int kPairs = 4;
  // The two take turns, each going first in every other pair, so that a drift of the machine meets both.
  for (int pair = 0; pair < kPairs; ++pair) {
    for (const bool commandFirst : {pair % 2 == 1, pair % 2 == 0}) {
      if (!commandFirst) {
        const double windowSeconds = windowRun(keywords, threads, dir.file("window-" + std::to_string(pair)));
        std::printf("window program : %6.2f s = %6.1f keywords/s\n", windowSeconds,
                    keywordCount / windowSeconds);
        windowRate += keywordCount / windowSeconds / kPairs;
        continue;
      }
      const std::string commandData = dir.file("command-" + std::to_string(pair));
      const CommandFigures command = commandRun(server, list, keywordCount, threads, commandData);
      std::printf(
          "zelvoran-check : %6.2f s = %6.1f keywords/s (the whole process; first record at %.2f s, last at "
          "%.2f s)\n",
          command.seconds, keywordCount / command.seconds, command.firstRecordSeconds,
          command.lastRecordSeconds);
      printMemory(command, commandData);
      commandRate += keywordCount / command.seconds / kPairs;
    }
  }
  std::printf(
      "zelvoran-check %.1f keywords/s = %.1f%% of the window program's %.1f keywords/s (target >= 100%%)\n",
      commandRate, commandRate / windowRate * 100.0, windowRate);
  return 0;
}
