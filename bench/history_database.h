#pragma once
// The history benchmarks' database: 200 finished PC runs of one list of 100,000 keywords (20 million
// outcomes). It takes a minute or two to make, so it is kept in a folder (default:
// zelvoran-bench-history under the temporary folder) and made again only when it is missing or
// incomplete, or when asked.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal.h"

namespace zv::bench {

constexpr int kHistoryRuns = 200;
constexpr int kHistoryKeywords = 100000;

inline std::string defaultHistoryFolder() {
  return (std::filesystem::temp_directory_path() / "zelvoran-bench-history").string();
}

// The positions of a keyword in a run: about one keyword in five ranks, and its position moves a little
// from run to run.
inline BlockPositions historyPositionsOf(int keyword, int run) {
  const unsigned mix = unsigned(keyword) * 2654435761u + unsigned(run / 10) * 40503u;
  if (mix % 5 != 0) return {};
  const int best = int(mix / 5 % 10) + 1 + (run % 3);
  return mix % 3 == 0 ? BlockPositions{best, best + 4} : BlockPositions{best};
}

inline bool historyComplete(Journal& journal) {
  const std::vector<RunSummary> runs = journal.runs();
  if (runs.size() != kHistoryRuns) return false;
  return std::all_of(runs.begin(), runs.end(), [](const RunSummary& run) {
    return run.state == RunState::finished && run.finalCount == kHistoryKeywords;
  });
}

inline void buildHistory(const std::string& folder) {
  using Clock = std::chrono::steady_clock;
  std::filesystem::remove_all(folder);
  auto journal = Journal::open(folder);
  KeywordList keywords;
  for (int i = 1; i <= kHistoryKeywords; ++i) keywords.append("\xb9\xd8\xbc\xfc\xb4\xca" + std::to_string(i));
  const ListId list = journal->storeList(keywords);
  const auto start = Clock::now();
  for (int r = 0; r < kHistoryRuns; ++r) {
    const RunId run = journal->beginRun(EngineKind::Pc, "company", list, kHistoryKeywords);
    for (int k = 1; k <= kHistoryKeywords; ++k) {
      BlockPositions positions = historyPositionsOf(k, r);
      const CheckOutcome outcome = positions.empty() ? CheckOutcome::not_ranked : CheckOutcome::ranked;
      journal->record(run, {EngineKind::Pc, k, 1, {outcome, std::move(positions), 200, ""}});
    }
    journal->endRun(run, RunState::finished);
    journal->flush();  // keeps the backlog to one run
    if ((r + 1) % 20 == 0) {
      std::fprintf(stderr, "  made %d of %d runs (%.0f s)\n", r + 1, kHistoryRuns,
                   std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
}

// Makes the database in `folder` unless a complete one is there (or `rebuild`).
inline void ensureHistory(const std::string& folder, bool rebuild) {
  if (!rebuild) {
    auto journal = Journal::open(folder);
    rebuild = !journal->usable() || !historyComplete(*journal);
  }
  if (rebuild) {
    std::fprintf(stderr, "making %d runs of %d keywords in %s\n", kHistoryRuns, kHistoryKeywords,
                 folder.c_str());
    buildHistory(folder);
  }
}

// A benchmark's command line: [folder] [--rebuild].
struct BenchFolder {
  std::string folder;
  bool rebuild = false;
};
inline BenchFolder folderFromArguments(int argc, char** argv, std::string folder) {
  BenchFolder chosen{std::move(folder)};
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--rebuild") {
      chosen.rebuild = true;
    } else {
      chosen.folder = argument;
    }
  }
  return chosen;
}

// The folder of the command line ([folder] [--rebuild]), with the database made there when needed.
inline std::string historyFromArguments(int argc, char** argv) {
  const BenchFolder chosen = folderFromArguments(argc, argv, defaultHistoryFolder());
  ensureHistory(chosen.folder, chosen.rebuild);
  return chosen.folder;
}

}  // namespace zv::bench
