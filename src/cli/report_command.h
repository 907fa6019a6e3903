#pragma once
// zelvoran-check report: the on-target (达标) report read from the journal, checking nothing.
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

// The whole subcommand: `arguments` are those after "report". Returns the exit status.
int reportCommand(const std::vector<std::string>& arguments);

}  // namespace zv::cli
