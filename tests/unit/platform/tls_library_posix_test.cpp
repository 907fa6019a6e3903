// Work that still runs while the program exits (a pool thread ending just then) finds the TLS library
// whole: the library must not tear itself down at exit. The program is this test executable run again as a
// child, with only the child test enabled, so that the library is readied in a fresh process.
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/hmac_sha256.h"
#include "platform/internet.h"
#include "support/child_process.h"

namespace zv {
namespace {

const char* const kChildSwitch = "ZELVORAN_TEST_TLS_EXIT_CHILD";

// Registered before the library is readied, so it runs after whatever exit work the library registers. A
// handshake's first need is random bytes; a library torn down crashes on them.
void useTlsAsTheProgramEnds() {
  unsigned char random[32];
  const bool drawn = RAND_bytes(random, sizeof random) == 1;
  std::printf("at exit: random bytes %s, signature of %zu bytes\n", drawn ? "drawn" : "refused",
              hmacSha256("key", "message").size());
  std::fflush(stdout);
}

TEST(TlsLibraryAtExit, ChildRun) {
  if (!std::getenv(kChildSwitch)) GTEST_SKIP() << "only run as the child";
  std::atexit(useTlsAsTheProgramEnds);
  initInternet();
  EXPECT_EQ(hmacSha256("key", "message").size(), 32u);
}

TEST(TlsLibraryAtExit, WorkEndingAsTheProgramExitsFindsTheLibraryWhole) {
  if (std::getenv(kChildSwitch)) GTEST_SKIP();
  test::ChildOptions options;
  options.arguments = {std::filesystem::read_symlink("/proc/self/exe").string(),
                       "--gtest_filter=TlsLibraryAtExit.ChildRun"};
  options.environment = {{kChildSwitch, "1"}};
  options.limit = std::chrono::seconds(60);
  const test::ChildResult child = test::runChild(options);
  EXPECT_EQ(child.exitStatus, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
  EXPECT_NE(child.out.find("at exit: random bytes drawn, signature of 32 bytes"), std::string::npos)
      << child.out;
}

}  // namespace
}  // namespace zv
