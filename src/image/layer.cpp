// Layer preparation: a layer that is already gzip or zstd is pushed as stored; anything else is
// gzipped into the work directory in one streamed pass that also hashes both forms.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "big_buffer.hpp"
#include "fileio.hpp"
#include "image/digest.hpp"
#include "image/gzip_blocks.hpp"
#include "image/image.hpp"

namespace skiv::image {
namespace {

constexpr std::size_t kStep = 1 << 20;  // 1 MiB reads and writes
constexpr std::string_view kBlobsSha256 = "blobs/sha256/";

bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Reads up to `n` bytes at `at`; 0 at the end of the file.
Result<std::size_t> read_some(int fd, std::uint64_t at, char* into, std::size_t n) {
  for (;;) {
    ssize_t got = ::pread(fd, into, n, static_cast<off_t>(at));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(std::strerror(errno));
  }
}

// Hands the member's bytes to `take` in reads of up to 1 MiB, until the member or the file
// ends; gives how many bytes were read. Errors carry the reason alone.
template <class Take>
Result<std::uint64_t> read_member(const ImageArchive& archive, const Member& member, Take take) {
  big_buffer::Buffer in = big_buffer::Buffer::allocate(kStep);
  if (!in) return fail(std::strerror(ENOMEM));
  std::uint64_t done = 0;
  while (done < member.size) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, member.size - done));
    SKIV_TRY_ASSIGN(std::size_t got,
                    read_some(archive.fd(), member.offset + done, in.data(), want));
    if (got == 0) break;
    SKIV_TRY(take(std::string_view(in.data(), got)));
    done += got;
  }
  return done;
}

// The gzip stream of the member written to `out`; the digest and size of the compressed bytes,
// and the digest of the raw ones.
struct Compressed {
  std::string digest;
  std::uint64_t size = 0;
  std::string raw_digest;
};

// The raw bytes are hashed as they are read and the compressed ones as they leave the encoder,
// so neither form is read twice; the encoder deflates on the other cores meanwhile.
Result<Compressed> gzip_member(const ImageArchive& archive, const Member& member, int out) {
  Sha256 raw;
  DigestWriter packed(out);
  GzipBlocks gzip([&](std::string_view bytes) { return packed.write(bytes); });
  SKIV_TRY(read_member(archive, member, [&](std::string_view bytes) {
    raw.update(bytes);
    return gzip.write(bytes);
  }));
  SKIV_TRY(gzip.finish());
  SKIV_TRY(packed.flush());
  return Compressed{packed.finish(), packed.size(), raw.finish()};
}

}  // namespace

Result<PreparedLayer> compress_layer(const ImageArchive& archive, std::string_view path,
                                     std::size_t index, const std::optional<std::string>& diff_id) {
  auto member = find_member(archive, path);
  if (!member) return fail("The saved image has no layer " + std::string(path) + ".");
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(4, member->size)), '\0');
  if (!head.empty()) {
    SKIV_TRY_ASSIGN(head, archive.read(member->offset, head.size()));
  }
  LayerKind kind = LayerKind::compressed;
  if (head.size() >= 2 && head[0] == '\x1f' && head[1] == '\x8b') kind = LayerKind::gzip;
  if (head == "\x28\xb5\x2f\xfd") kind = LayerKind::zstd;

  if (kind != LayerKind::compressed) {
    std::string digest;
    std::string_view hex = path.substr(std::min(path.size(), kBlobsSha256.size()));
    if (path.size() == 77 && path.starts_with(kBlobsSha256) && is_lower_hex(hex)) {
      digest = "sha256:" + std::string(hex);
    } else {
      Sha256 hash;
      auto done = read_member(archive, *member, [&](std::string_view bytes) -> Status {
        hash.update(bytes);
        return {};
      });
      if (!done) {
        return fail("Could not read layer " + std::string(path) + ": " + done.error().message);
      }
      if (*done < member->size) {
        return fail("Could not read layer " + std::string(path) + ": the file ended early");
      }
      digest = hash.finish();
    }
    return PreparedLayer{Blob{std::move(digest), InArchive{member->offset}, member->size}, kind, {}};
  }

  // The work directory is private; a file that is already there was not made by this run.
  SKIV_TRY_ASSIGN(WorkFile made,
                  archive.work_dir().create("layer-" + std::to_string(index) + ".tar.gz"));
  fileio::Fd out(made.fd);
  std::string file = std::move(made.path);
  archive.wrote(file);
  auto packed = gzip_member(archive, *member, out.get());
  if (!packed) return fail("Could not compress a layer: " + packed.error().message);
  if (diff_id && *diff_id != packed->raw_digest) {
    return fail("Layer " + std::to_string(index) + " is " + packed->raw_digest +
                ", but the image's config says " + *diff_id + ".");
  }
  return PreparedLayer{Blob{std::move(packed->digest), InFile{file}, packed->size},
                       LayerKind::compressed, std::move(packed->raw_digest)};
}

}  // namespace skiv::image
