#pragma once
// What the program asks of threads beyond the standard library: a name that debuggers and the
// system's process lists show, and the processor time a thread has used.
#include <chrono>
#include <thread>

namespace zv {

// Names the calling thread (at most 15 characters are kept on Linux).
void nameThisThread(const char* name);

// Processor time `thread` has used so far; zero when the system does not tell.
std::chrono::nanoseconds threadCpuTime(std::thread& thread);

}  // namespace zv
