#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/process_tag.h"
#include "process_tag_parts.h"

namespace zv {
namespace {

using test::tagWithPart;

TEST(ProcessTag, AProcessThatEndedOrAnotherBootReadsAsEnded) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);

  EXPECT_EQ(processLiveness(tagWithPart(2, std::to_string(child))), ProcessLiveness::ended);
  EXPECT_EQ(processLiveness(tagWithPart(1, "another-boot")), ProcessLiveness::ended);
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
