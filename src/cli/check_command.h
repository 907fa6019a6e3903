#pragma once
// zelvoran-check: the checks of the window program run from the command line, over the same scheduler,
// checks, journal, login, export and report code.
#include <string>
#include <vector>

namespace zv::cli {

// The exit statuses, as the help text and the manual page give them.
enum ExitStatus : int {
  kAllChecked = 0,      // every keyword reached ranked or not_ranked
  kUsageError = 1,      // a bad option, an unreadable file, no company; or the output could not be written
  kServiceFailed = 2,   // the login or an upload failed
  kKeywordsFailed = 3,  // the run finished, but keywords stayed failed, blocked or unparsed
  // Stopped by a signal: 128 + its number (130 for SIGINT, 143 for SIGTERM).
};

// The whole command: `arguments` are those after the program's name. Writes records on standard output
// (or the --out file), messages and progress on standard error, and returns the exit status. Call once,
// from main, before the process has started any thread.
int checkCommand(const std::vector<std::string>& arguments);

}  // namespace zv::cli
