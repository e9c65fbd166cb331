#include "image/work_dir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace skiv::image {

Result<std::unique_ptr<WorkDir>> WorkDir::make(const std::string& root) {
  std::string path = root + "/skiv-push-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) {
    return fail("Could not make " + path + ": " + std::strerror(errno));
  }
  return std::unique_ptr<WorkDir>(new WorkDir(std::move(path), true));
}

WorkDir::WorkDir(std::string path) : WorkDir(std::move(path), false) {}

WorkDir::WorkDir(std::string path, bool owned) : path_(std::move(path)), owned_(owned) {}

WorkDir::~WorkDir() {
  if (owned_) remove();
}

Result<WorkFile> WorkDir::create(std::string_view name) {
  std::string file = path_ + "/" + std::string(name);
  // Held while the file is made, so a removal waits for it, and a file made after the removal
  // began cannot appear in a directory that is being emptied.
  std::lock_guard guard(mutex_);
  int fd = -1;
  int err = ENOENT;
  if (!removed_) {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    err = errno;
  }
  if (fd < 0) return fail("Could not write " + file + ": " + std::strerror(err));
  return WorkFile{std::move(file), fd};
}

void WorkDir::remove() {
  std::lock_guard guard(mutex_);
  if (removed_) return;
  removed_ = true;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace skiv::image
