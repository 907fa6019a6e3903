// The 达标 report over 90 days of history: a finished run a day on each engine for 100,000 keywords (18
// million outcomes, the ranked ones with a hit). Prints the time to read the report from a journal just
// opened and to write it as CSV (goal < 2 s), and the peak memory above what the process held before.
//
// Usage: bench_on_target [folder] [--rebuild]
// The database takes a few minutes to make, so it is kept in the folder (default:
// zelvoran-bench-on-target under the temporary folder) and made again only when it is missing or
// incomplete, or with --rebuild.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "history_database.h"
#include "journal/journal.h"
#include "process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDays = 90;
constexpr int kKeywords = zv::bench::kHistoryKeywords;
constexpr int kEngineRuns = int(zv::kEngineCount);  // runs a day
constexpr int kRuns = kDays * kEngineRuns;
constexpr int kTimings = 3;

bool complete(zv::Journal& journal) {
  const std::vector<zv::RunSummary> runs = journal.runs();
  return runs.size() == kRuns && std::all_of(runs.begin(), runs.end(), [](const zv::RunSummary& run) {
           return run.state == zv::RunState::finished && run.finalCount == kKeywords;
         });
}

// One run a day on each engine, the day's runs at 10:00 Beijing time, the last of them today.
void build(const std::string& folder) {
  using namespace zv;
  std::filesystem::remove_all(folder);
  std::vector<std::pair<RunId, std::int64_t>> startOf;
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  {
    auto journal = Journal::open(folder);
    KeywordList keywords;
    for (int i = 1; i <= kKeywords; ++i) keywords.append("\xb9\xd8\xbc\xfc\xb4\xca" + std::to_string(i));
    const ListId list = journal->storeList(keywords);
    const auto start = Clock::now();
    for (int day = 0; day < kDays; ++day) {
      for (const EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
        const RunId run = journal->beginRun(engine, "company", list, kKeywords);
        const int seed = day * kEngineRuns + int(engineSlot(engine));
        for (int k = 1; k <= kKeywords; ++k) {
          AttemptReport report{
              engine, k, 1, {CheckOutcome::not_ranked, bench::historyPositionsOf(k, seed), 200, ""}};
          for (const int position : report.result.positions) {
            report.result.outcome = CheckOutcome::ranked;
            report.result.hits.push_back(
                {position, (position - 1) / 10 + 1, (position - 1) % 10 + 1,
                 "https://www.zhuangxiu-example.com/anli/" + std::to_string(k % 2000),
                 "\xe8\xa3\x85\xe4\xbf\xae\xe6\xa1\x88\xe4\xbe\x8b " + std::to_string(k % 2000)});
          }
          journal->record(run, std::move(report));
        }
        journal->endRun(run, RunState::finished);
        journal->flush();  // keeps the backlog to one run
        startOf.emplace_back(run, beijingDayStart(today - (kDays - 1) + day) + 2 * 3600);
      }
      if ((day + 1) % 10 == 0) {
        std::fprintf(stderr, "  made %d of %d days (%.0f s)\n", day + 1, kDays,
                     std::chrono::duration<double>(Clock::now() - start).count());
      }
    }
  }
  // The runs are dated back to their days.
  sqlite3* db = nullptr;
  sqlite3_open((std::filesystem::path(folder) / Journal::kFileName).string().c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const auto& [run, startedAt] : startOf) {
    const std::string sql = "UPDATE run SET started_at = " + std::to_string(startedAt) +
                            ", ended_at = " + std::to_string(startedAt + 3600) +
                            " WHERE id = " + std::to_string(run);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv;
  const bench::BenchFolder chosen = bench::folderFromArguments(
      argc, argv, (std::filesystem::temp_directory_path() / "zelvoran-bench-on-target").string());
  const std::string& folder = chosen.folder;
  bool rebuild = chosen.rebuild;
  if (!rebuild) rebuild = !complete(*Journal::open(folder));
  if (rebuild) {
    std::fprintf(stderr, "making %d days x %d engines x %d keywords in %s\n", kDays, kEngineRuns, kKeywords,
                 folder.c_str());
    build(folder);
  }
  std::error_code error;
  const double fileMegabytes =
      double(std::filesystem::file_size((std::filesystem::path(folder) / Journal::kFileName), error)) / 1e6;
  std::printf("on target: %d days x %d engines x %d keywords, database %.0f MB (page cache warm)\n", kDays,
              kEngineRuns, kKeywords, fileMegabytes);
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  std::vector<double> readTimes, totalTimes, peaks;
  std::size_t rows = 0, bytes = 0;
  int onTarget = 0;
  for (int i = 0; i < kTimings; ++i) {
    auto journal = Journal::open(folder);
    bench::resetPeakMemory();
    const double before = bench::statusKiB("VmRSS");
    const auto start = Clock::now();
    const std::vector<KeywordOnTarget> report = journal->onTargetReport(today - (kDays - 1), today, 10);
    readTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    bytes = 0;
    writeOnTargetReport(report, 10, ReportFormat::csv, [&bytes](std::string_view line) {
      bytes += line.size();
      return true;
    });
    totalTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    peaks.push_back((bench::statusKiB("VmHWM") - before) / 1024.0);
    rows = report.size();
    onTarget = int(std::count_if(report.begin(), report.end(),
                                 [](const KeywordOnTarget& row) { return row.daysOnTarget > 0; }));
  }
  std::sort(readTimes.begin(), readTimes.end());
  std::sort(totalTimes.begin(), totalTimes.end());
  std::printf("  %zu rows (%d with days on target), CSV %.1f MB\n", rows, onTarget, double(bytes) / 1e6);
  std::printf("  read from the journal      median %.2f s, slowest %.2f s\n", readTimes[kTimings / 2],
              readTimes.back());
  std::printf("  read and written as CSV    median %.2f s, slowest %.2f s (goal < 2 s)\n",
              totalTimes[kTimings / 2], totalTimes.back());
  std::printf("  peak memory above start    %.1f MiB (largest of %d)\n",
              *std::max_element(peaks.begin(), peaks.end()), kTimings);
  return 0;
}
