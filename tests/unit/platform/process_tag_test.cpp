#include "platform/process_tag.h"

#include <gtest/gtest.h>

#include "process_tag_parts.h"
#include "support/text.h"

namespace zv {
namespace {

using test::tagWithPart;

// What both systems agree on; the *_posix and *_windows files add a process that has ended.
TEST(ProcessTag, TellsARunningProcessFromOneThatEndedOrIsUnknown) {
  ASSERT_EQ(splitText(currentProcessTag(), "/").size(), 4u) << currentProcessTag();
  EXPECT_EQ(processLiveness(currentProcessTag()), ProcessLiveness::running);
  EXPECT_EQ(processLiveness(tagWithPart(3, "1")),
            ProcessLiveness::ended);  // the id now names a later process
  EXPECT_EQ(processLiveness(tagWithPart(0, "another-host")), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness(tagWithPart(2, "12x")), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness(""), ProcessLiveness::unknown);
  EXPECT_EQ(processLiveness("a/b/c"), ProcessLiveness::unknown);
}

}  // namespace
}  // namespace zv
