#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/process_memory.h"

namespace zv {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedAllocator = true;  // the sanitizer's allocator ignores the C library's settings
#else
constexpr bool kSanitizedAllocator = false;
#endif

TEST(ProcessMemory, PageSizedBlocksComeFromTheHeapAndStayThereWhenFreed) {
  if (kSanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator manages memory itself";
  keepFreedMemoryForReuse();
  // 8 MiB: far above the C library's default limit for heap blocks (128 KiB), below the new one.
  constexpr std::size_t kBytes = 8u * 1024 * 1024;
  const std::size_t mappedBefore = mallinfo2().hblks;
  char* block = static_cast<char*>(std::malloc(kBytes));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBytes);
  asm volatile("" : : "r"(block) : "memory");  // really made and written
  EXPECT_EQ(mallinfo2().hblks, mappedBefore) << "the block got a mapping of its own";
  std::free(block);
  EXPECT_GE(mallinfo2().fordblks, kBytes) << "the freed block went back to the system";
}

}  // namespace
}  // namespace zv
