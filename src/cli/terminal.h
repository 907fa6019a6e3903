#pragma once
// What zelvoran-check needs of the terminal and of signals: the password asked without echo, and SIGINT
// and SIGTERM taken by the main thread when it is ready for them.
#include <chrono>
#include <optional>
#include <string>

namespace zv::cli {

// Shows `prompt` on the controlling terminal and reads one line there without echo. Empty when the
// process has no terminal. A SIGINT or SIGTERM meanwhile gives the terminal its echo back first.
std::optional<std::string> askPassword(const std::string& prompt);

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it starts afterwards, so that only
// waitForStopSignal takes them. Call before any thread starts.
void holdStopSignals();
// Waits up to `timeout` for a SIGINT or SIGTERM; its number, or 0 when none came.
int waitForStopSignal(std::chrono::milliseconds timeout);

}  // namespace zv::cli
