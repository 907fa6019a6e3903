#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);

  EXPECT_EQ(processLiveness(withPart(2, std::to_string(child))), ProcessLiveness::ended);
  EXPECT_EQ(processLiveness(withPart(3, "1")), ProcessLiveness::ended);  // the id now names a later process
  EXPECT_EQ(processLiveness(withPart(1, "another-boot")), ProcessLiveness::ended);
  EXPECT_EQ(processLiveness(withPart(0, "another-host")), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness(withPart(2, "12x")), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness(""), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness("a/b/c"), ProcessLiveness::unknown);
}

TEST(ProcessTag, AChildProcessHasATagOfItsOwn) {
  const std::string parentTag = currentProcessTag();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const char differs = currentProcessTag() != parentTag ? 1 : 0;
    (void)!write(pipeEnds[1], &differs, 1);
    _exit(0);
  }
  close(pipeEnds[1]);
  char differs = 0;
  EXPECT_EQ(read(pipeEnds[0], &differs, 1), 1);
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(differs, 1);
}

}  // namespace
}  // namespace zv
