#pragma once
// What zelvoran-check needs of the terminal and of signals: the password asked without echo, and SIGINT
// and SIGTERM taken by the main thread when it is ready for them. On Windows the console's Ctrl+C stands
// for SIGINT, and Ctrl+Break, a closed console window, a log-off or a shut-down for SIGTERM.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace zv::cli {

// What the command's run changes of its terminal, given back when it ends: on Windows, standard input
// and output carry bytes as they are (no CR LF translation) and the console shows UTF-8 (its output code
// page is set for the run and restored after). Nothing on Linux.
void beginTerminalSession();
// Gives the terminal back; also for a way out that skips destructors. Once is enough, more do nothing.
void endTerminalSession();

class TerminalSession {
 public:
  TerminalSession() { beginTerminalSession(); }
  ~TerminalSession() { endTerminalSession(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
};

// True when `stream` is a terminal or console that a redrawn progress line suits.
bool isTerminal(std::FILE* stream);

// A write to a closed pipe fails with an error instead of ending the process.
void ignoreBrokenPipe();

// Shows `prompt` on the controlling terminal and reads one line there without echo, as UTF-8. Empty when
// the process has no terminal. A SIGINT or SIGTERM meanwhile gives the terminal its echo back first, and
// ends the process as the signal does (exit status 130 or 143 on Windows).
std::optional<std::string> askPassword(const std::string& prompt);

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it starts afterwards, so that only
// waitForStopSignal takes them. Call before any thread starts.
void holdStopSignals();
// Waits up to `timeout` for a SIGINT or SIGTERM; its number, or 0 when none came.
int waitForStopSignal(std::chrono::milliseconds timeout);

}  // namespace zv::cli
