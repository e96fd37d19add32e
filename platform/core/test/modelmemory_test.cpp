// The heap policy a program's main sets for a large model: the heap handed
// out next lies in a mapping marked for huge pages, and memory freed at the
// heap's top stays with the process. Only where the kernel gives huge pages
// on request and the heap is glibc's own (a sanitizer replaces it).
#include <gtest/gtest.h>
#include <tavixcore/ModelMemory.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <testing/HeapPolicy.h>

namespace {

// One test: the policy is the process's for good, so what it changes is
// seen against the same process before it.
TEST(ModelMemory, MarksTheNextHeapForHugePagesAndKeepsWhatIsFreed) {
  const std::string fixed = tavixtest::WhyHeapPolicyIsFixed();
  if (!fixed.empty())
    GTEST_SKIP() << fixed;
  ASSERT_TRUE(tavixtest::HeapGivesBackFreedMemory()) << "the heap keeps freed memory before the call";

  NQORVTAVIX20::ReserveModelMemory(size_t(128) << 20);
  const size_t size = size_t(16) << 20;
  char* block = static_cast<char*>(std::malloc(size));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, size);
  const std::string flags = tavixtest::FlagsOfMappingAt(reinterpret_cast<uintptr_t>(block) + size / 2);
  std::free(block);
  EXPECT_NE((flags + " ").find(" hg "), std::string::npos) << "VmFlags:" << flags;
  EXPECT_FALSE(tavixtest::HeapGivesBackFreedMemory());
}

} // namespace
