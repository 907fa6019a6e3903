#pragma once
// This process's tag with one part replaced, for the process-tag tests of both systems.
#include <string>

#include "platform/process_tag.h"
#include "support/text.h"

namespace zv::test {

// The tag with its part number `part` (0 host, 1 boot, 2 process id, 3 start) replaced.
inline std::string tagWithPart(int part, const std::string& value) {
  TextList parts = splitText(currentProcessTag(), "/");
  parts.at(static_cast<std::size_t>(part)) = value;
  return parts[0] + "/" + parts[1] + "/" + parts[2] + "/" + parts[3];
}

}  // namespace zv::test
