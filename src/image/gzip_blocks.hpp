// Gzip on several cores, the way pigz does it: the raw stream is cut into blocks of a fixed size,
// each block is deflated (level 6) on a worker thread with the previous block's last 32 KiB as
// its dictionary and ends on a sync flush (the last one ends the stream), and the compressed
// blocks go out in order as one gzip member whose CRC-32 is combined from the blocks' own.
// The bytes depend only on the input and the block size, never on the number of threads, so the
// same layer gives the same digest on any machine. Compressed bytes reach `sink` in order, on
// the calling thread.
//
//   image::GzipBlocks gzip([&](std::string_view packed) { return out.write(packed); });
//   SKIV_TRY(gzip.write(raw));
//   SKIV_TRY(gzip.finish());
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "error.hpp"

namespace skiv::image {

inline constexpr std::size_t kGzipBlock = std::size_t{128} * 1024;

// The usable cores (the process's CPU affinity), at least 1 and at most 16.
unsigned gzip_threads();

class GzipBlocks {
 public:
  using Sink = std::function<Status(std::string_view)>;
  struct Options {
    std::size_t block_size = kGzipBlock;
    unsigned threads = 0;  // 0: gzip_threads(); 1 compresses on the calling thread
  };

  explicit GzipBlocks(Sink sink) : GzipBlocks(std::move(sink), Options{}) {}
  GzipBlocks(Sink sink, Options options);
  ~GzipBlocks();  // stops and joins the workers, on every path
  GzipBlocks(const GzipBlocks&) = delete;
  GzipBlocks& operator=(const GzipBlocks&) = delete;

  // Raw bytes, in order. After an error the member is unusable and every later call fails.
  Status write(std::string_view raw);
  // Ends the member (header, blocks, trailer all written); at most once.
  Status finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace skiv::image
