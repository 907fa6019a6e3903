#pragma once
// Who else stands on the pages a run checked: every host of the run's top-10 blocks, ranked by how many
// of the run's keywords it holds such a block for, against the previous finished run of the same list
// and engine; and the competitors the user named, whose positions are read from the kept pages, so that
// one named today has a history for every run already kept. Plain values, read by Journal::competitorTable,
// Journal::competitorPositions and Journal::competitorSeries.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/on_target.h"
#include "support/text.h"

namespace zv {

// The positions a competitor table counts: the first page of ten.
inline constexpr int kCompetitorTop = 10;

// One host of a run's competitor table.
struct CompetitorRow {
  std::string host;           // lowercased, UTF-8
  std::int32_t keywords = 0;  // keywords it holds a top-10 block for
  double averageBest = 0;     // its best position over those keywords; 0 without any
  // The same in the previous finished run of the list and engine; empty when there is no such run.
  std::optional<std::int32_t> previousKeywords;
  std::optional<double> previousAverageBest;  // empty also when it held no keyword then
  bool ours = false;                          // a hit of the company stood on this host
  bool named = false;                         // a competitor the user named
};

// "+3", "-2", "0", "新" (none before), or empty without a previous run.
Text competitorChangeText(const CompetitorRow& row);
// The average best position to one decimal ("3.5"), as the table writes it; empty without keywords.
std::string competitorAverageText(const CompetitorRow& row);

// The hosts ranked: most keywords first, then the better average, then by name. Hosts the user named are
// in the table even when they held no top-10 block.
struct CompetitorTable {
  std::int64_t run = 0;
  std::int64_t previousRun = 0;  // 0: none
  std::vector<CompetitorRow> rows;
};

// A host as the user writes a competitor: "www.Example.com" or "example.com", without scheme, path, port,
// credentials or blanks.
enum class HostProblem { none, empty, scheme, path, blank, port, character };
struct CheckedHost {
  std::string host;  // lowercased; empty unless problem is none
  HostProblem problem = HostProblem::none;
};
CheckedHost checkCompetitorHost(std::string_view written);
// What is wrong, in English, for the command's messages; e.g. "a host without a scheme (not https://)".
std::string hostProblemText(HostProblem problem);
// The same for the window (code page 936).
Text hostProblemMessage(HostProblem problem);

// The table as UTF-8 CSV with a byte-order mark (RFC 4180, lines end in CR LF) or JSONL: rank, host,
// keywords, average best position, change, previous keywords, ours, named. `write` takes each line with its
// end and gives false when it could not be written; then the table stops and gives false.
bool writeCompetitorTable(const CompetitorTable& table, ReportFormat format,
                          const std::function<bool(std::string_view line)>& write);

// A named competitor's best position for a keyword in a run: on the kept pages, or kNotOnPages when none
// of its blocks stood there, or kNoPages when the keyword has no kept page in the run.
inline constexpr int kNotOnPages = 0;
inline constexpr int kNoPages = -1;

}  // namespace zv
