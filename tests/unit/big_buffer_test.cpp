// Large buffers in their own mapping: every byte asked for is there to write and read back (the
// mapping is trimmed around a 2 MiB boundary, where an off-by-one would cut the end off), the
// huge-page advice covers the whole buffer, a refused advice changes nothing, and a size that
// cannot be mapped gives an empty buffer rather than a crash.
#include "big_buffer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace skiv::test::big_buffer_unit {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Advice {
  void* address = nullptr;
  std::size_t length = 0;
  int advice = 0;
  int calls = 0;
};
Advice g_advice;

int refuse(void* address, std::size_t length, int advice) {
  g_advice = {address, length, advice, g_advice.calls + 1};
  errno = EINVAL;
  return -1;
}

// Fills every byte with a pattern of its position and reads it back.
bool holds_every_byte(const big_buffer::Buffer& buffer) {
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer.data()[i] = static_cast<char>(i * 7 + 1);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    if (buffer.data()[i] != static_cast<char>(i * 7 + 1)) return false;
  }
  return true;
}

TEST(BigBuffer, EveryByteOfEverySizeIsUsableWithOrWithoutTheAdvice) {
  const std::size_t kSizes[] = {1, 4096, 2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 3};
  for (std::size_t size : kSizes) {
    for (big_buffer::Advise advise : {big_buffer::Advise{nullptr}, &refuse}) {
      g_advice = {};
      big_buffer::Buffer buffer = big_buffer::Buffer::allocate(size, advise);
      ASSERT_TRUE(buffer) << size;
      EXPECT_EQ(buffer.size(), size);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % (2 * kMiB), 0u) << size;
      EXPECT_TRUE(holds_every_byte(buffer)) << size;
      if (advise == &refuse) {
        EXPECT_EQ(g_advice.calls, 1) << size;
        EXPECT_EQ(g_advice.address, buffer.data()) << size;
        EXPECT_GE(g_advice.length, size);
        EXPECT_EQ(g_advice.length % (2 * kMiB), 0u) << size;
        EXPECT_EQ(g_advice.advice, MADV_HUGEPAGE);
      }
    }
  }
}

TEST(BigBuffer, ASizeThatCannotBeMappedGivesAnEmptyBuffer) {
  for (std::size_t size :
       {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max() / 2}) {
    big_buffer::Buffer buffer = big_buffer::Buffer::allocate(size);
    EXPECT_FALSE(buffer) << size;
    EXPECT_EQ(buffer.data(), nullptr);
  }
}

TEST(BigBuffer, MovingHandsTheMemoryOver) {
  big_buffer::Buffer first = big_buffer::Buffer::allocate(3 * kMiB);
  ASSERT_TRUE(first);
  char* bytes = first.data();
  bytes[3 * kMiB - 1] = 'z';
  big_buffer::Buffer second = std::move(first);
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(second.data(), bytes);
  EXPECT_EQ(second.size(), 3 * kMiB);
  big_buffer::Buffer third = big_buffer::Buffer::allocate(kMiB);
  third = std::move(second);
  EXPECT_EQ(third.data(), bytes);
  EXPECT_EQ(third.data()[3 * kMiB - 1], 'z');
}

}  // namespace
}  // namespace skiv::test::big_buffer_unit
