// Builds tar archives in memory for image tests: regular files, hard and symbolic links, long
// names as PAX records or GNU 'L' entries, and the two zero blocks at the end.
//
//   TarWriter tar;
//   tar.file("index.json", R"({"manifests":[]})").symlink("blobs/a", "b");
//   write_file(dir / "img.tar", tar.finish());
#pragma once

#include <string>
#include <string_view>

namespace skiv::test {

class TarWriter {
 public:
  TarWriter& file(std::string_view path, std::string_view data);
  TarWriter& hard_link(std::string_view path, std::string_view target);
  TarWriter& symlink(std::string_view path, std::string_view target);
  TarWriter& directory(std::string_view path);
  // A file whose path is given by a PAX extended header (the ustar name is a stand-in).
  TarWriter& pax_file(std::string_view path, std::string_view data);
  // A file whose path is given by a GNU long-name entry.
  TarWriter& gnu_long_file(std::string_view path, std::string_view data);
  std::string finish() const;  // the archive with its end marker
  const std::string& bytes() const { return out_; }

 private:
  void header(std::string_view name, char type, std::size_t size, std::string_view link = {});
  void data(std::string_view bytes);
  std::string out_;
};

// A gzip stream of the bytes (level 6).
std::string gzip(std::string_view bytes);
// The "sha256:..." digest of the bytes.
std::string digest_of(std::string_view bytes);

}  // namespace skiv::test

namespace skiv::test {
// The bytes a gzip stream holds; "" when it is not one.
std::string gunzip(std::string_view bytes);
}  // namespace skiv::test
