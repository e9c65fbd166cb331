// The push's private directory (0700, from mkdtemp) for the files a run writes: the image that
// docker saves and the layers gzipped here. Files are made only through `create`; `remove`
// takes the directory away with everything in it. The two exclude each other, and once removal
// has begun no file can be made, so a removal on another thread (a signal's) leaves nothing
// behind.
//
//   SKIV_TRY_ASSIGN(auto work, image::WorkDir::make("/tmp"));
//   SKIV_TRY_ASSIGN(image::WorkFile file, work->create("layer-0.tar.gz"));
//   write(file.fd, ...); close(file.fd);
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "error.hpp"

namespace skiv::image {

// A file just made in the work directory: its path, and a descriptor open for writing.
struct WorkFile {
  std::string path;
  int fd = -1;
};

class WorkDir {
 public:
  // A new directory "{root}/skiv-push-{pid}-XXXXXX", removed when the WorkDir goes.
  // "Could not make {}: {}" with the system's reason.
  static Result<std::unique_ptr<WorkDir>> make(const std::string& root);
  // A directory made by someone else, which stays when the WorkDir goes (tests).
  explicit WorkDir(std::string path);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  // Set before any other thread can see the WorkDir, and never changed.
  const std::string& path() const { return path_; }

  // "{path}/{name}" made for writing (0600; never over a file that is there, never through a
  // link); "Could not write {}: {}" with the system's reason, which is "No such file or
  // directory" once removal has begun.
  Result<WorkFile> create(std::string_view name);

  // Removes the directory and everything in it; later calls, and later files, do nothing.
  void remove();

 private:
  WorkDir(std::string path, bool owned);

  const std::string path_;
  const bool owned_;
  std::mutex mutex_;
  bool removed_ = false;
};

}  // namespace skiv::image
