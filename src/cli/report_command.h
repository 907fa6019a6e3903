#pragma once
// zelvoran-check report: the on-target (达标) report read from the journal, checking nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/on_target.h"

namespace zv::cli {

struct ReportOptions {
  BeijingDay from = 0;
  BeijingDay to = 0;
  ReportFormat format = ReportFormat::csv;
  std::string outFile;  // empty: standard output
  int target = 10;
};

struct ReportCommandLine {
  enum class Action { run, help, usageError };
  Action action = Action::usageError;
  ReportOptions options;
  std::string error;  // usageError: what is wrong, one line without the program's name
};

// Reads the arguments after "report". `today` is the Beijing day now; `target` the setting's default.
// The range is this month up to today unless given; one backwards, or ending after today, is refused.
ReportCommandLine parseReportCommandLine(const std::vector<std::string>& arguments, BeijingDay today,
                                         int target);

// zelvoran-check report competitors: a run's competitor table.
struct CompetitorReportCommandLine {
  enum class Action { run, help, usageError };
  Action action = Action::usageError;
  std::int64_t run = 0;
  ReportFormat format = ReportFormat::csv;
  std::string outFile;  // empty: standard output
  std::string error;    // usageError: what is wrong, one line without the program's name
};

// Reads the arguments after "report competitors".
CompetitorReportCommandLine parseCompetitorReportCommandLine(const std::vector<std::string>& arguments);

// The whole subcommand: `arguments` are those after "report" (the competitor table when the first is
// "competitors"). Returns the exit status.
int reportCommand(const std::vector<std::string>& arguments);

}  // namespace zv::cli
