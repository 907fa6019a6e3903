#pragma once
// A name for a running process that stays unique across process-id reuse and restarts of the machine,
// so that a record left by a process can tell later whether that process still runs.
#include <string>
#include <string_view>

namespace zv {

// This process's tag: host, boot, process id and the process's start, e.g. "box/1f0c…/4242/981234".
std::string currentProcessTag();

enum class ProcessLiveness {
  running,  // the tagged process runs on this machine, since this boot
  ended,    // it ran on this machine and has ended, or the machine has restarted since
  unknown,  // another machine's process, or a tag this program did not make
};

ProcessLiveness processLiveness(std::string_view tag);

}  // namespace zv
