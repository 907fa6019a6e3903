#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process_tag.h"
#include "support/text.h"

namespace zv {
namespace {

std::string firstLineOf(const char* fileName) {
  std::ifstream file(fileName);
  std::string line;
  std::getline(file, line);
  return line;
}

std::string hostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string host(name);
  for (char& c : host) {
    if (c == '/') c = '_';  // the tag's separator
  }
  return host;
}

// The process's start in clock ticks since boot (field 22 of /proc/<pid>/stat); empty when it is not
// there. The command name (field 2) may hold spaces and brackets, so fields are counted after its last ")".
std::string processStart(long processId) {
  std::ifstream file("/proc/" + std::to_string(processId) + "/stat");
  std::string stat;
  std::getline(file, stat);
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return {};
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  for (int number = 3; fields >> field; ++number) {
    if (number == 22) return field;
  }
  return {};
}

}  // namespace

std::string currentProcessTag() {
  // Made again in a child process, which has a tag of its own.
  static std::mutex mutex;
  static pid_t taggedProcess = 0;
  static std::string tag;
  std::lock_guard lock(mutex);
  if (taggedProcess != getpid()) {
    taggedProcess = getpid();
    tag = hostName() + "/" + firstLineOf("/proc/sys/kernel/random/boot_id") + "/" +
          std::to_string(taggedProcess) + "/" + processStart(taggedProcess);
  }
  return tag;
}

ProcessLiveness processLiveness(std::string_view tag) {
  const TextList parts = splitText(tag, "/");
  if (parts.size() != 4) return ProcessLiveness::unknown;
  if (parts[0] != hostName()) return ProcessLiveness::unknown;
  if (parts[1] != firstLineOf("/proc/sys/kernel/random/boot_id")) return ProcessLiveness::ended;
  const long processId = static_cast<long>(textToInteger(parts[2]));
  if (processId <= 0 || integerText(processId) != parts[2]) return ProcessLiveness::unknown;
  const std::string start = processStart(processId);
  // Gone, or the id now belongs to a process that started later.
  return !start.empty() && start == parts[3] ? ProcessLiveness::running : ProcessLiveness::ended;
}

}  // namespace zv
