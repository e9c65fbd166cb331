// The tar index on raw bytes: every entry lies within the file, in order, after its own
// header; names come from the archive's own bytes; a malformed archive is an error that says
// why, and an archive that yielded entries is never called "not a tar".
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "image/tar.hpp"

namespace {

// A name is what the archive says: its own bytes, or a ustar prefix and name joined by "/".
bool from_input(std::string_view input, std::string_view name) {
  if (input.find(name) != std::string_view::npos) return true;
  for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
       slash = name.find('/', slash + 1)) {
    if (input.find(name.substr(0, slash)) != std::string_view::npos &&
        input.find(name.substr(slash + 1)) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("tar", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  std::string_view input(reinterpret_cast<const char*>(data), size);

  std::uint64_t entries = 0, last_offset = 0;
  auto walked = skiv::image::tar::walk(fd, [&](const skiv::image::tar::Entry& entry) {
    ++entries;
    FUZZ_CHECK(entry.offset >= 512 && entry.offset % 512 == 0);
    FUZZ_CHECK(entry.offset > last_offset);
    FUZZ_CHECK(entry.offset <= size && entry.size <= size - entry.offset);
    if (entry.type != skiv::image::tar::Type::file) FUZZ_CHECK(entry.size == 0);
    FUZZ_CHECK(entry.path.size() <= size && entry.link.size() <= size);
    FUZZ_CHECK(from_input(input, entry.path));
    FUZZ_CHECK(from_input(input, entry.link));
    last_offset = entry.offset;
  });
  FUZZ_CHECK(entries <= size / 512);
  if (!walked) {
    FUZZ_CHECK(!walked.error().reason.empty());
    if (entries > 0) FUZZ_CHECK(walked.error().failure == skiv::image::tar::Failure::unreadable);
  }
  return 0;
}
