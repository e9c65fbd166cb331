// The chunked blob upload: POST opens an upload, PATCH requests carry the blob in chunks of at
// most the chunk size, PUT with the digest closes it. Each chunk is retried on its own; after
// any doubt the registry is asked how much it holds and the upload resumes from there; an
// upload the registry lost starts over, at most three times. A blob the registry has is skipped.
//
//   registry::ChunkBuffer chunks(chunk_size);
//   std::set<std::string> handled;
//   SKIV_TRY(registry::upload_blob(client, "layer", blob, archive_path, chunks, handled, report));
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "big_buffer.hpp"
#include "error.hpp"
#include "image/image.hpp"
#include "registry/client.hpp"

namespace skiv::registry {

// Where the upload's lines go: result lines to `out` (standard output), progress and retries to
// `err` (standard error).
struct Report {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  static Report standard();
};

// The one buffer that every chunk of every blob of the run is read into: taken at the chunk size
// on first use and kept, never zero-filled and never shrunk (first-touch memory is slow, and a
// fresh buffer per blob cost more than the upload's own copying), in huge pages where the kernel
// gives them. `advise` stands in for madvise(2) (tests give one that refuses).
class ChunkBuffer {
 public:
  explicit ChunkBuffer(std::uint64_t chunk_size, big_buffer::Advise advise = nullptr)
      : chunk_size_(chunk_size), advise_(advise) {}
  std::uint64_t chunk_size() const { return chunk_size_; }
  // Room for chunk_size() bytes, the same every time.
  Result<char*> data();

 private:
  std::uint64_t chunk_size_;
  big_buffer::Advise advise_;
  big_buffer::Buffer bytes_;
};

// `archive_path` is the tar file that blobs stored in the archive are read from.
Status upload_blob(Client& client, std::string_view label, const image::Blob& blob,
                   const std::string& archive_path, ChunkBuffer& chunks,
                   std::set<std::string>& handled, const Report& report);

// "  {label:<6} {digest:.19}  {size:>10}  {outcome}\n"
std::string result_line(std::string_view label, std::string_view digest, std::uint64_t size,
                        std::string_view outcome);

}  // namespace skiv::registry
