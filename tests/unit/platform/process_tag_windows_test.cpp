#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/process_tag.h"
#include "support/text.h"

namespace zv {
namespace {

// The tag with its part number `part` (0 host, 1 boot, 2 process id, 3 start) replaced.
std::string withPart(int part, const std::string& value) {
  TextList parts = splitText(currentProcessTag(), "/");
  parts.at(static_cast<std::size_t>(part)) = value;
  return parts[0] + "/" + parts[1] + "/" + parts[2] + "/" + parts[3];
}

TEST(ProcessTag, TellsARunningProcessFromOneThatEndedOrIsUnknown) {
  ASSERT_EQ(splitText(currentProcessTag(), "/").size(), 4u) << currentProcessTag();
  EXPECT_EQ(processLiveness(currentProcessTag()), ProcessLiveness::running);

  // A child that has ended: its id with any start time reads as ended.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  wchar_t commandLine[] = L"cmd.exe /c exit 0";
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &child));
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hThread);
  EXPECT_EQ(processLiveness(withPart(2, std::to_string(child.dwProcessId))), ProcessLiveness::ended);
  CloseHandle(child.hProcess);

  EXPECT_EQ(processLiveness(withPart(3, "1")), ProcessLiveness::ended);  // the id now names a later process
  EXPECT_EQ(processLiveness(withPart(0, "another-host")), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness(withPart(1, "a-linux-boot-id")), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness(withPart(2, "12x")), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness(""), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness("a/b/c"), ProcessLiveness::unknown);
}

}  // namespace
}  // namespace zv
