#pragma once
// Runs a program as a child process for tests and benchmarks: its standard input given, its standard
// output and error collected, signals sent while it runs, and its exit status, time and peak memory.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zv::test {

struct ChildOptions {
  std::vector<std::string> arguments;  // the program first
  // Set in the child's environment, over the test's own; a variable given with no value is removed.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string input;  // standard input, then closed
  // Called whenever output arrives and at least every 100 ms, with everything written so far; returns a
  // signal to send at once, or 0. On Windows SIGINT arrives as a Ctrl+C and SIGTERM as a Ctrl+Break on
  // the child's own console; another signal ends it with 128 + the signal as its exit code.
  std::function<int(const std::string& out, const std::string& err, pid_t child)> watch;
  // Standard output is read only once the child has ended: a reader that stalls, so that the child's
  // writes wait once the pipe is full. The watch sees no output meanwhile.
  bool outputReadAtEnd = false;
  std::chrono::seconds limit{300};  // killed after this long
};

struct ChildResult {
  int exitStatus = -1;  // the exit code, or 128 + the signal that ended it
  bool killedForTime = false;
  std::string out;
  std::string err;
  double seconds = 0;
  long peakMemoryKb = 0;  // its largest resident set
};

ChildResult runChild(const ChildOptions& options);

// True when the Windows build runs under Wine. Wine 8 turns a Ctrl+Break into SIGQUIT, which ends one of
// the child's threads instead of calling its console handler, so a SIGTERM cannot be sent there.
bool runningUnderWine();

// Processor time this process has used, user and system together.
double processCpuSeconds();

}  // namespace zv::test
