// Gzip in parallel blocks: the same bytes on one thread and on many, whatever the sizes of the
// writes; one gzip member that zlib reads back whole (its CRC and size checked by zlib); blocks
// primed with the previous block's tail; errors of the sink end the stream without a hang.
#include "image/gzip_blocks.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <random>

namespace skiv::test {
namespace {

using image::GzipBlocks;

constexpr std::size_t kBlock = 32 * 1024;

// Compresses `raw` in writes of `step` bytes.
std::string compress(std::string_view raw, unsigned threads, std::size_t step = 100000,
                     std::size_t block = kBlock) {
  std::string out;
  GzipBlocks gzip(
      [&](std::string_view bytes) -> Status {
        out += bytes;
        return {};
      },
      {.block_size = block, .threads = threads});
  for (std::size_t at = 0; at < raw.size(); at += step) {
    EXPECT_TRUE(gzip.write(raw.substr(at, step)));
  }
  EXPECT_TRUE(gzip.finish());
  return out;
}

// The member's bytes when `packed` is exactly one valid gzip member (zlib checks the CRC and
// the size in its trailer).
std::optional<std::string> inflate_member(std::string_view packed) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    char buffer[65536];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// Random stretches, text, and runs of one byte, so blocks both shrink and do not.
std::string mixed(std::size_t n) {
  std::string out;
  unsigned line = 0;
  while (out.size() < n) {
    out += random_bytes(20000, line);
    for (int i = 0; i < 400; ++i) out += "line " + std::to_string(line++) + " of some text\n";
    out.append(7000, 'z');
  }
  out.resize(n);
  return out;
}

TEST(GzipBlocks, SameBytesOnAnyNumberOfThreadsAndReadBackWhole) {
  const std::string input = mixed(1234567);
  const struct {
    const char* name;
    std::string raw;
  } kCases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"one block", mixed(kBlock)},
      {"one block and a byte", mixed(kBlock + 1)},
      {"exactly three blocks", mixed(3 * kBlock)},
      {"many blocks", input},
  };
  for (const auto& c : kCases) {
    std::string one = compress(c.raw, 1);
    ASSERT_EQ(inflate_member(one), c.raw) << c.name;
    for (unsigned threads : {2u, 3u, 8u, 16u}) {
      EXPECT_TRUE(compress(c.raw, threads) == one) << c.name << " on " << threads << " threads";
    }
    // Where the writes end does not move the blocks.
    EXPECT_TRUE(compress(c.raw, 4, 4099) == one) << c.name;
    EXPECT_TRUE(compress(c.raw, 1, 7) == one) << c.name;
  }
  // The block size does change the bytes, and they still read back.
  std::string bigger = compress(input, 4, 100000, 128 * 1024);
  EXPECT_NE(bigger, compress(input, 4));
  EXPECT_EQ(inflate_member(bigger), input);
}

// zlib's own header for level 6 (no name, mtime 0, Unix), so the member looks as gzip's would.
TEST(GzipBlocks, WritesZlibsHeaderAndAnEmptyMemberForNoInput) {
  std::string packed = compress("", 1);
  EXPECT_EQ(packed.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
  EXPECT_EQ(inflate_member(packed), "");

  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  unsigned char out[64];
  z.next_out = out;
  z.avail_out = sizeof out;
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  deflateEnd(&z);
  EXPECT_EQ(packed.substr(0, 10), std::string(reinterpret_cast<char*>(out), 10));
}

// A block that repeats the one before it finds it in its dictionary: the second copy costs
// next to nothing. (The pattern is half a block: deflate reaches back a little less than 32 KiB.)
TEST(GzipBlocks, PrimesEachBlockWithThePreviousBlocksTail) {
  std::string half = random_bytes(kBlock / 2, 7);
  std::string one_block = compress(half + half, 2);
  std::string two_blocks = compress(half + half + half + half, 2);
  EXPECT_LT(two_blocks.size(), one_block.size() + kBlock / 16);
  EXPECT_EQ(inflate_member(two_blocks), half + half + half + half);
}

// A sink that fails ends the stream with its error, on any number of threads, and nothing after
// it is written; the workers are joined (the test returns).
TEST(GzipBlocks, ASinkErrorEndsTheStream) {
  const std::string input = mixed(900000);
  for (unsigned threads : {1u, 4u}) {
    int calls = 0;
    GzipBlocks gzip(
        [&](std::string_view) -> Status {
          if (++calls == 3) return fail("disk full");
          return {};
        },
        {.block_size = kBlock, .threads = threads});
    Status done = gzip.write(input);
    if (done) done = gzip.finish();
    ASSERT_FALSE(done) << threads;
    EXPECT_EQ(done.error().message, "disk full");
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(gzip.write("more").error().message, "disk full");
    EXPECT_EQ(gzip.finish().error().message, "disk full");
  }
  // Abandoned halfway, without finish: the destructor still stops the workers.
  {
    GzipBlocks gzip([](std::string_view) -> Status { return {}; },
                    {.block_size = kBlock, .threads = 8});
    ASSERT_TRUE(gzip.write(input));
  }
}

}  // namespace
}  // namespace skiv::test
