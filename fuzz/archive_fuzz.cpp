// Saved image archives through both layouts. The input is a list of members, each written as
// "\n==> " then a type letter and the member's path on one line, then its data (for a link, its
// target):  f file, h hard link, s symbolic link, d directory, p file named by a PAX record,
// g file named by a GNU long name. The target writes them as a tar and reads it as an image.
// Whatever the names, manifests and digests say, every blob is a byte range of the archive or a
// layer file of the work directory, every digest is a sha256 digest of the bytes pushed (or of a
// blob the layout names by that digest), and the manifest names exactly the blobs pushed.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz.hpp"
#include "image/image.hpp"
#include "support/tar_writer.hpp"

namespace {

namespace image = skiv::image;
constexpr std::string_view kMark = "\n==> ";

struct Record {
  char type;
  std::string path, data;
};

std::vector<Record> records(std::string_view input) {
  std::vector<Record> out;
  std::size_t at = input.find(kMark);
  while (at != std::string_view::npos && out.size() < 64) {
    at += kMark.size();
    std::size_t next = input.find(kMark, at);
    std::string_view text = input.substr(at, next == std::string_view::npos ? input.npos : next - at);
    at = next;
    std::size_t eol = text.find('\n');
    if (text.empty()) continue;
    std::string_view path = text.substr(1, eol == std::string_view::npos ? text.npos : eol - 1);
    std::string_view data = eol == std::string_view::npos ? "" : text.substr(eol + 1);
    out.push_back(Record{text[0], std::string(path), std::string(data)});
  }
  return out;
}

std::string tar_of(const std::vector<Record>& members) {
  skiv::test::TarWriter tar;
  for (const Record& r : members) {
    switch (r.type) {
      case 'h': tar.hard_link(r.path, r.data); break;
      case 's': tar.symlink(r.path, r.data); break;
      case 'd': tar.directory(r.path); break;
      case 'p': tar.pax_file(r.path, r.data); break;
      case 'g': tar.gnu_long_file(r.path, r.data); break;
      default: tar.file(r.path, r.data); break;
    }
  }
  return tar.finish();
}

bool is_sha256(std::string_view digest) {
  if (digest.size() != 71 || !digest.starts_with("sha256:")) return false;
  for (char c : digest.substr(7)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void check_blob(const image::Blob& blob, std::string_view tar, const image::ImageArchive& archive,
                const std::string& work_dir, bool named_by_path) {
  FUZZ_CHECK(is_sha256(blob.digest));
  if (const auto* in = std::get_if<image::InArchive>(&blob.source)) {
    FUZZ_CHECK(in->offset <= tar.size() && blob.size <= tar.size() - in->offset);
    std::string_view bytes = tar.substr(in->offset, blob.size);
    if (image::sha256_digest(bytes) == blob.digest) return;
    // A compressed layer stored under its digest is taken at its word (the registry checks it).
    FUZZ_CHECK(named_by_path);
    auto named = image::find_member(archive, "blobs/sha256/" + blob.digest.substr(7));
    FUZZ_CHECK(named && named->offset == in->offset && named->size == blob.size);
    return;
  }
  const auto& file = std::get<image::InFile>(blob.source);
  FUZZ_CHECK(file.path.starts_with(work_dir + "/layer-"));
  FUZZ_CHECK(file.path.find('/', work_dir.size() + 1) == std::string::npos);
  std::string bytes = file_bytes(file.path);
  FUZZ_CHECK(bytes.size() == blob.size);
  FUZZ_CHECK(image::sha256_digest(bytes) == blob.digest);
}

void check_image(const image::SavedImage& saved, std::string_view tar,
                 const image::ImageArchive& archive, const std::string& work_dir) {
  check_blob(saved.config, tar, archive, work_dir, false);
  FUZZ_CHECK(std::holds_alternative<image::InArchive>(saved.config.source));
  for (const image::Blob& layer : saved.layers) check_blob(layer, tar, archive, work_dir, true);
  FUZZ_CHECK(!saved.media_type.empty());
  skiv::fuzz::check_text(saved.manifest);
  auto manifest = skiv::JsonValue::parse(saved.manifest, nullptr, false);
  FUZZ_CHECK(!manifest.is_discarded());
  FUZZ_CHECK(manifest.is_object());
  const auto* config = skiv::json::member(manifest, "config");
  FUZZ_CHECK(config != nullptr);
  const std::string* config_digest = skiv::json::text_member(*config, "digest");
  FUZZ_CHECK(config_digest != nullptr && *config_digest == saved.config.digest);
  const auto* layers = skiv::json::member(manifest, "layers");
  if (layers == nullptr) {
    FUZZ_CHECK(saved.layers.empty());
  } else if (layers->is_array()) {
    FUZZ_CHECK(layers->size() == saved.layers.size());
    for (std::size_t i = 0; i < saved.layers.size(); ++i) {
      const std::string* digest = skiv::json::text_member((*layers)[i], "digest");
      FUZZ_CHECK(digest != nullptr && *digest == saved.layers[i].digest);
    }
  }
  if (!saved.wrote_manifest) {
    bool stored = false;
    for (const auto& [name, member] : archive.files) {
      stored = stored || (member.size == saved.manifest.size() &&
                          tar.substr(member.offset, member.size) == saved.manifest);
    }
    FUZZ_CHECK(stored);
  }
}

// Member paths, however hostile, name members of this archive and nothing else.
void check_lookups(const image::ImageArchive& archive, std::string_view tar, const Record& r) {
  std::string plain = image::normalise_member_path(r.path);
  for (std::string_view part : {std::string_view("."), std::string_view("..")}) {
    FUZZ_CHECK(plain != part && !plain.starts_with(std::string(part) + "/") &&
               plain.find("/" + std::string(part) + "/") == std::string::npos &&
               !plain.ends_with("/" + std::string(part)));
  }
  FUZZ_CHECK(!plain.starts_with('/') && plain.find("//") == std::string::npos);
  FUZZ_CHECK(plain.find('\\') == std::string::npos);
  FUZZ_CHECK(image::normalise_member_path(plain) == plain);
  auto member = image::find_member(archive, r.path);
  for (const std::string& variant : {"../../" + r.path, "/" + r.path, "./" + r.path}) {
    auto other = image::find_member(archive, variant);
    FUZZ_CHECK(other.has_value() == member.has_value());
    if (member) FUZZ_CHECK(other->offset == member->offset && other->size == member->size);
  }
  if (member) FUZZ_CHECK(member->offset <= tar.size() && member->size <= tar.size() - member->offset);
  if (auto path = image::blob_path(r.data.substr(0, 200))) {
    FUZZ_CHECK(path->starts_with("blobs/") && image::normalise_member_path(*path) == *path);
    FUZZ_CHECK(path->find('\0') == std::string::npos);
  }
}

void clear(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("image.tar", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  static const std::string work_dir = [] {
    char name[] = "/tmp/archive-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  std::vector<Record> members = records(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string tar = tar_of(members);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  if (pwrite(fd, tar.data(), tar.size(), 0) != static_cast<ssize_t>(tar.size())) std::abort();

  static image::WorkDir work(work_dir);
  auto archive = image::index_archive(path, work);
  // The writer's tar is always readable, unless it holds nothing but its end marker.
  FUZZ_CHECK(archive.has_value() == !members.empty());
  if (!archive) return 0;
  for (const Record& r : members) check_lookups(**archive, tar, r);

  auto saved = image::read_archive(path, work);
  if (saved) {
    check_image(*saved, tar, **archive, work_dir);
  } else {
    FUZZ_CHECK(!saved.error().message.empty());
    skiv::fuzz::check_text(saved.error().message);
    // With both layouts, a failed image index leaves nothing in the way of the Docker reader.
    clear(work_dir);
    const auto& a = **archive;
    bool oci = a.files.contains("index.json") || a.links.contains("index.json");
    if (oci) FUZZ_CHECK(!image::from_docker_manifest(a));
  }
  clear(work_dir);
  return 0;
}
