// A small tar reader: walks the entries of an archive file in order without unpacking it, and
// gives each entry's type, full path (GNU long names and PAX records resolved), link name,
// data size and the byte position of its data in the file. Sizes are checked against the file,
// so a truncated or hostile archive is an error, never a read past the end.
//
//   SKIV_TRY(image::tar::walk(fd, [&](const tar::Entry& e) { index(e); }));
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "error.hpp"

namespace skiv::image::tar {

enum class Type { file, hard_link, symlink, other };

struct Entry {
  Type type = Type::other;
  std::string path;  // raw bytes as stored
  std::string link;  // link target, for the two link types
  std::uint64_t size = 0;
  std::uint64_t offset = 0;  // where the data starts in the file
};

// Why a walk stopped: the first header is not tar at all, or a later part is unreadable.
enum class Failure { not_tar, unreadable };

struct WalkError {
  Failure failure;
  std::string reason;
};

// Calls `visit` for every file and link entry (extension headers are consumed, directories and
// devices reported as `other`). Reads with pread, so the descriptor's position is not used.
std::expected<void, WalkError> walk(int fd, const std::function<void(const Entry&)>& visit);

}  // namespace skiv::image::tar
