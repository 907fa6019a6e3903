#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/process_tag.h"
#include "process_tag_parts.h"

namespace zv {
namespace {

using test::tagWithPart;

TEST(ProcessTag, AProcessThatEndedOrATagOfAnotherSystemIsToldApart) {
  // A child that has ended: its id with any start time reads as ended.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  wchar_t commandLine[] = L"cmd.exe /c exit 0";
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                             nullptr, &startup, &child));
  WaitForSingleObject(child.hProcess, INFINITE);
  CloseHandle(child.hThread);
  EXPECT_EQ(processLiveness(tagWithPart(2, std::to_string(child.dwProcessId))), ProcessLiveness::ended);
  CloseHandle(child.hProcess);
  EXPECT_EQ(processLiveness(tagWithPart(1, "a-linux-boot-id")), ProcessLiveness::unknown);
}

}  // namespace
}  // namespace zv
