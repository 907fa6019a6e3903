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

#include "journal/journal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 200;
constexpr int kKeywords = 100000;
constexpr int kTimings = 5;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The positions of a keyword in a run: about one keyword in five ranks, and its position moves a little
// from run to run.
std::string positionsOf(int keyword, int run) {
  const unsigned mix = unsigned(keyword) * 2654435761u + unsigned(run / 10) * 40503u;
  if (mix % 5 != 0) return {};
  const int best = int(mix / 5 % 10) + 1 + (run % 3);
  return mix % 3 == 0 ? std::to_string(best) + "," + std::to_string(best + 4) : std::to_string(best);
}

bool complete(zv::Journal& journal) {
  const std::vector<zv::RunSummary> runs = journal.runs();
  if (runs.size() != kRuns) return false;
  return std::all_of(runs.begin(), runs.end(), [](const zv::RunSummary& run) {
    return run.state == zv::RunState::finished && run.finalCount == kKeywords;
  });
}

void build(const std::string& folder) {
  using namespace zv;
  std::filesystem::remove_all(folder);
  auto journal = Journal::open(folder);
  KeywordList keywords;
  for (int i = 1; i <= kKeywords; ++i) keywords.append("\xb9\xd8\xbc\xfc\xb4\xca" + std::to_string(i));
  const ListId list = journal->storeList(keywords);
  const auto start = Clock::now();
  for (int r = 0; r < kRuns; ++r) {
    const RunId run = journal->beginRun(EngineKind::Pc, "company", list, kKeywords);
    for (int k = 1; k <= kKeywords; ++k) {
      std::string positions = positionsOf(k, r);
      const CheckOutcome outcome = positions.empty() ? CheckOutcome::not_ranked : CheckOutcome::ranked;
      journal->record(run, {k, outcome, std::move(positions), 1, 200, ""});
    }
    journal->endRun(run, RunState::finished);
    journal->flush();  // keeps the backlog to one run
    if ((r + 1) % 20 == 0) {
      std::fprintf(stderr, "  made %d of %d runs (%.0f s)\n", r + 1, kRuns, millisecondsSince(start) / 1000);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv;
  std::string folder = (std::filesystem::temp_directory_path() / "zelvoran-bench-history").string();
  bool rebuild = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--rebuild") {
      rebuild = true;
    } else {
      folder = argument;
    }
  }
  if (!rebuild) {
    auto journal = Journal::open(folder);
    rebuild = !journal->usable() || !complete(*journal);
  }
  if (rebuild) {
    std::fprintf(stderr, "making %d runs of %d keywords in %s\n", kRuns, kKeywords, folder.c_str());
    build(folder);
  }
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
