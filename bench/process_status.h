#pragma once
// The process's own memory figures from /proc/self/status, for benchmarks that print peak memory.
#include <cstdlib>
#include <fstream>
#include <string>

namespace zv::bench {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when missing.
inline double statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::atof(line.c_str() + prefix.size());
  }
  return 0;
}

// The peak (VmHWM) starts again from what is resident now.
inline void resetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace zv::bench
