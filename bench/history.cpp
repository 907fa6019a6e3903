// The history of a database with 200 finished runs of 100,000 keywords (20 million outcomes): times the
// queries the history tab runs when it opens (the list of runs, then the keywords of the newest run with
// their change against the run before) and the query of one keyword's chart.
//
// Usage: bench_history [folder] [--rebuild]
// The database takes a minute or two to make, so it is kept in the folder (default: zelvoran-bench-history
// under the temporary folder) and made again only when it is missing or incomplete, or with --rebuild.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "history_database.h"
#include "journal/journal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = zv::bench::kHistoryRuns;
constexpr int kKeywords = zv::bench::kHistoryKeywords;
constexpr int kTimings = 5;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv;
  const std::string folder = bench::historyFromArguments(argc, argv);
  std::error_code error;
  const double fileMegabytes =
      double(std::filesystem::file_size((std::filesystem::path(folder) / Journal::kFileName), error)) / 1e6;

  std::printf("history: %d runs of %d keywords, database %.0f MB (page cache warm)\n", kRuns, kKeywords,
              fileMegabytes);
  std::vector<double> openTimes, tabTimes, runListTimes, keywordTimes, chartTimes;
  std::size_t rowsShown = 0, chartPoints = 0;
  int changes = 0;
  for (int i = 0; i < kTimings; ++i) {
    // Each timing starts from a journal just opened, as when the program starts and the tab is opened.
    auto start = Clock::now();
    auto journal = Journal::open(folder);
    openTimes.push_back(millisecondsSince(start));

    start = Clock::now();
    const std::vector<RunSummary> runs = journal->runs();
    runListTimes.push_back(millisecondsSince(start));
    const auto keywordsStart = Clock::now();
    const std::vector<KeywordRow> rows = journal->keywordRows(runs.front().run);
    keywordTimes.push_back(millisecondsSince(keywordsStart));
    tabTimes.push_back(millisecondsSince(start));
    rowsShown = rows.size();
    changes = int(
        std::count_if(rows.begin(), rows.end(), [](const KeywordRow& row) { return !row.change.empty(); }));

    start = Clock::now();
    const std::vector<PositionPoint> points =
        journal->bestPositionSeries(runs.front().list, EngineKind::Pc, kKeywords / 2 + i);
    chartTimes.push_back(millisecondsSince(start));
    chartPoints = points.size();
  }
  const auto describe = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %.1f ms, slowest %.1f ms", times[times.size() / 2],
                  times.back());
    return std::string(text);
  };
  std::printf("  open the journal                  %s\n", describe(openTimes).c_str());
  std::printf("  tab: list of runs + newest run     %s (goal < 200 ms)\n", describe(tabTimes).c_str());
  std::printf("       list of %d runs               %s\n", kRuns, describe(runListTimes).c_str());
  std::printf("       %zu keywords, %d changed  %s\n", rowsShown, changes, describe(keywordTimes).c_str());
  std::printf("  chart of one keyword (%zu runs)   %s (goal < 100 ms)\n", chartPoints,
              describe(chartTimes).c_str());
  return 0;
}
