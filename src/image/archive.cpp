/*
 * Indexes a saved image tar file by member path, then reads members on demand with pread.
 * index_archive walks the tar once and records regular files as an offset and a size, and hard and
 * symbolic links as normalised target paths. find_member follows those links, and read_json_member
 * and read_config read and parse members through it. read_archive loads the digest library,
 * indexes the archive and hands it to the OCI or Docker reader depending on which top-level index
 * it holds, trying both when it holds both. The archive keeps its descriptor open until it is
 * destroyed, counts its reads, and deletes the files listed in written_ on request.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto_library.hpp"
#include "image/image.hpp"
#include "image/tar.hpp"
#include "textutil.hpp"

namespace skiv::image {
namespace {

// Bounds a chain of links: a loop such as a to b to a ends with nothing after 17 lookups.
constexpr int kMaxLinkSteps = 16;

// Must be called straight after the failing call, before anything else can change errno.
std::string reason() { return std::strerror(errno); }

}  // namespace

ImageArchive::ImageArchive(int fd, std::string path, WorkDir& work_dir)
    : fd_(fd), path_(std::move(path)), work_dir_(work_dir) {}

ImageArchive::~ImageArchive() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> ImageArchive::read(std::uint64_t offset, std::uint64_t size) const {
  ++reads_;
  // The buffer is sized up front and filled at offset + done, so short reads simply continue. A
  // return of 0 before size is reached means the member runs past the end of the file.
  std::string out(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd_, out.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(reason());
    if (got == 0) return fail("the file ended early");
    done += static_cast<std::size_t>(got);
  }
  return out;
}

void ImageArchive::remove_written() const {
  // Unlink errors are ignored, and the list is cleared so that a second call does nothing.
  for (const std::string& file : written_) ::unlink(file.c_str());
  written_.clear();
}

// Both '/' and '\' separate parts; empty parts and "." are dropped, and ".." removes the previous
// part but never climbs above the top. For example, "a/./b/../c" gives "a/c", "../../etc/x" gives
// "etc/x", and "/a//b/" gives "a/b".
std::string normalise_member_path(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
    std::string_view part = text.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out.push_back('/');
    out.append(part);
  }
  return out;
}

Result<std::unique_ptr<ImageArchive>> index_archive(const std::string& path, WorkDir& work_dir) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Could not open " + path + ": " + reason());
  auto archive = std::make_unique<ImageArchive>(fd, path, work_dir);
  auto walked = tar::walk(fd, [&](const tar::Entry& entry) {
    // Names are normalised so that lookups for "./index.json" and "index.json" find the same
    // entry.
    std::string name = normalise_member_path(textutil::utf8_lossy(entry.path));
    switch (entry.type) {
      case tar::Type::file:
        // A later entry with the same name replaces the earlier one.
        archive->files[name] = Member{entry.offset, entry.size};
        break;
      case tar::Type::hard_link:
        archive->links[name] = normalise_member_path(textutil::utf8_lossy(entry.link));
        break;
      case tar::Type::symlink: {
        std::string target = textutil::utf8_lossy(entry.link);
        // A relative target is resolved against the link's own directory: "blobs/sha256/x"
        // pointing to "../y" becomes "blobs/sha256/../y", which normalises to "blobs/y". An
        // absolute target loses its leading slash on normalising.
        if (!target.starts_with('/')) {
          std::size_t slash = name.rfind('/');
          std::string dir = slash == std::string::npos ? "" : name.substr(0, slash);
          target = dir + "/" + target;
        }
        archive->links[name] = normalise_member_path(target);
        break;
      }
      case tar::Type::other:
        break;
    }
  });
  if (!walked) {
    const tar::WalkError& e = walked.error();
    return fail(e.failure == tar::Failure::not_tar
                    ? "The saved image is not a tar: " + e.reason
                    : "The saved image is not a readable tar: " + e.reason);
  }
  return archive;
}

Result<SavedImage> read_archive(const std::string& path, WorkDir& work_dir) {
  // Every blob is hashed: the digest library is loaded before anything is read, so a missing
  // one is this error rather than empty digests.
  SKIV_TRY(crypto_library::load());
  SKIV_TRY_ASSIGN(auto archive, index_archive(path, work_dir));
  // A name counts as present whether it is a file or a link.
  bool oci = archive->files.contains("index.json") || archive->links.contains("index.json");
  bool docker = archive->files.contains("manifest.json") || archive->links.contains("manifest.json");
  if (oci && !docker) return from_oci_index(*archive);
  if (docker && !oci) return from_docker_manifest(*archive);
  if (!oci) return fail("The saved image has neither index.json nor manifest.json.");
  // When both indexes exist, OCI is tried first; if it fails, files it wrote are removed before
  // the Docker attempt, and if Docker fails too the OCI error is returned.
  auto first = from_oci_index(*archive);
  if (first) return first;
  archive->remove_written();
  if (auto second = from_docker_manifest(*archive)) return second;
  return first;
}

std::optional<Member> find_member(const ImageArchive& archive, std::string_view path) {
  std::string name = normalise_member_path(path);
  for (int step = 0; step <= kMaxLinkSteps; ++step) {
    if (auto file = archive.files.find(name); file != archive.files.end()) return file->second;
    auto link = archive.links.find(name);
    if (link == archive.links.end()) return std::nullopt;
    name = link->second;
  }
  return std::nullopt;
}

// The algorithm is components of lower-case letters and digits joined by single '+', '.', '_' or
// '-'. It must start and end with a component character: "sha256:ab" passes, while "sha256+:ab",
// "SHA256:ab" and ":ab" fail.
bool is_digest(std::string_view digest) {
  std::size_t colon = digest.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view algorithm = digest.substr(0, colon), encoded = digest.substr(colon + 1);
  auto lower_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  bool component = false;  // the last character began or continued a component
  for (char c : algorithm) {
    if (lower_alnum(c)) {
      component = true;
    } else if (component && (c == '+' || c == '.' || c == '_' || c == '-')) {
      component = false;
    } else {
      return false;
    }
  }
  if (!component || encoded.empty()) return false;
  return std::ranges::all_of(encoded, [&](char c) {
    return lower_alnum(c) || (c >= 'A' && c <= 'Z') || c == '=' || c == '_' || c == '-';
  });
}

// "sha256:ab" gives "blobs/sha256/ab"; the check keeps '/' out of both halves, so the path stays
// two levels under blobs.
Result<std::string> blob_path(std::string_view digest) {
  if (!is_digest(digest)) return fail("`" + std::string(digest) + "` is not a digest.");
  std::size_t colon = digest.find(':');
  return "blobs/" + std::string(digest.substr(0, colon)) + "/" +
         std::string(digest.substr(colon + 1));
}

Result<JsonMember> read_json_member(const ImageArchive& archive, std::string_view path) {
  std::string name(path);
  auto member = find_member(archive, path);
  if (!member) return fail("The saved image has no " + name + ".");
  // The size is checked before reading, so an oversized member is never loaded.
  if (member->size > kMaxJsonMember) return fail(name + " is too large to be a manifest or config.");
  auto bytes = archive.read(member->offset, member->size);
  if (!bytes) return fail("Could not read " + name + ": " + bytes.error().message);
  // Writing a manifest back (or copying a descriptor) recurses once per level: a member nested
  // deeper than an answer may be is refused before it is parsed.
  if (json::nests_too_deep(*bytes)) {
    return fail(name + " is JSON nested more than " + std::to_string(json::kMaxDepth) +
                " levels deep, which is not read.");
  }
  JsonValue value;
  try {
    value = JsonValue::parse(*bytes);
  } catch (const JsonValue::exception& e) {
    // The parser quotes the bytes it stopped at, which may cut a character in two.
    return fail(name + " is not JSON: " + textutil::utf8_lossy(e.what()));
  }
  // The raw bytes are kept alongside the parsed value because read_config hashes them.
  return JsonMember{std::move(*bytes), std::move(value), *member};
}

Result<Config> read_config(const ImageArchive& archive, std::string_view path) {
  // A separate lookup gives a missing config its own message, rather than the general "has no"
  // one.
  if (!find_member(archive, path)) return fail("The saved image has no config " + std::string(path) + ".");
  SKIV_TRY_ASSIGN(JsonMember json, read_json_member(archive, path));
  // The digest is taken over the exact bytes stored in the archive.
  Blob blob{sha256_digest(json.bytes), InArchive{json.member.offset}, json.member.size};
  return Config{std::move(blob), std::move(json.value)};
}

std::vector<std::string> diff_ids(const JsonValue& config) {
  std::vector<std::string> out;
  const JsonValue* rootfs = json::member(config, "rootfs");
  const JsonValue* ids = rootfs != nullptr ? json::member(*rootfs, "diff_ids") : nullptr;
  // A missing piece or any non-string entry gives an empty list rather than a partial one.
  if (ids == nullptr || !ids->is_array()) return {};
  for (const JsonValue& id : *ids) {
    if (!id.is_string()) return {};
    out.push_back(id.get<std::string>());
  }
  return out;
}

}  // namespace skiv::image
