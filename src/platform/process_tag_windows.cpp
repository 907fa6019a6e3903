#include <windows.h>

#include <mutex>
#include <string>

#include "platform/process_tag.h"
#include "support/text.h"

namespace zv {
namespace {

std::string hostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = sizeof name;
  if (!GetComputerNameA(name, &length)) return "localhost";
  std::string host(name, length);
  for (char& c : host) {
    if (c == '/') c = '_';  // the tag's separator
  }
  return host;
}

// The process's creation time in 100 ns units since 1601; empty when it cannot be read. A process id
// together with its creation time names one process, across id reuse and restarts.
std::string processStart(DWORD processId) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return {};
  FILETIME created, exited, kernel, user;
  DWORD exitCode = 0;
  const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user) &&
                     GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  CloseHandle(process);
  if (!known) return {};
  return std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) |
                        created.dwLowDateTime);
}

// Windows gives no boot id; the creation time already tells a process of an earlier boot apart.
constexpr const char* kBoot = "windows";

}  // namespace

std::string currentProcessTag() {
  static std::once_flag made;
  static std::string tag;
  std::call_once(made, [] {
    const DWORD processId = GetCurrentProcessId();
    tag = hostName() + "/" + kBoot + "/" + std::to_string(processId) + "/" + processStart(processId);
  });
  return tag;
}

ProcessLiveness processLiveness(std::string_view tag) {
  const TextList parts = splitText(tag, "/");
  if (parts.size() != 4) return ProcessLiveness::unknown;
  if (parts[0] != hostName() || parts[1] != kBoot) return ProcessLiveness::unknown;
  const long long processId = textToInteger(parts[2]);
  if (processId <= 0 || processId > 0xFFFFFFFFLL || integerText(processId) != parts[2]) {
    return ProcessLiveness::unknown;
  }
  const std::string start = processStart(static_cast<DWORD>(processId));
  // Gone, or the id now belongs to a process that started later.
  return !start.empty() && start == parts[3] ? ProcessLiveness::running : ProcessLiveness::ended;
}

}  // namespace zv
