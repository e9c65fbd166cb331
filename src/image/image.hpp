// Saved container images. An image to push arrives as one tar file (from `--archive` or from
// `docker save`): `read_archive` indexes it once without unpacking (tar.hpp), picks its layout
// (OCI "index.json" or Docker "manifest.json"), prepares each layer (a gzip or zstd layer is
// used in place; an uncompressed one is gzipped into the work directory while both digests are
// computed in the same pass) and gives the `SavedImage`: the config, the layers and the exact
// manifest bytes to upload. Blobs are never copied into memory: each is a byte range of the
// archive or a file in the work directory.
//
//   SKIV_TRY_ASSIGN(image::SavedImage img, image::read_archive("img.tar", *work));
//   for (const image::Blob& layer : img.layers) upload(layer);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"
#include "image/work_dir.hpp"
#include "json.hpp"

namespace skiv::image {

inline constexpr std::uint64_t kMaxJsonMember = 67108864;  // 64 MiB

inline constexpr std::string_view kOciManifest = "application/vnd.oci.image.manifest.v1+json";
inline constexpr std::string_view kOciIndex = "application/vnd.oci.image.index.v1+json";
inline constexpr std::string_view kDockerList =
    "application/vnd.docker.distribution.manifest.list.v2+json";
inline constexpr std::string_view kDockerManifest =
    "application/vnd.docker.distribution.manifest.v2+json";
inline constexpr std::string_view kDockerConfig = "application/vnd.docker.container.image.v1+json";
inline constexpr std::string_view kDockerGzipLayer =
    "application/vnd.docker.image.rootfs.diff.tar.gzip";
inline constexpr std::string_view kOciGzipLayer = "application/vnd.oci.image.layer.v1.tar+gzip";
inline constexpr std::string_view kOciZstdLayer = "application/vnd.oci.image.layer.v1.tar+zstd";

// Where a blob's bytes are: a range of the archive starting at `offset`, or a whole file.
struct InArchive {
  std::uint64_t offset = 0;
};
struct InFile {
  std::string path;
};
using BlobSource = std::variant<InArchive, InFile>;

struct Blob {
  std::string digest;  // "sha256:" and 64 lowercase hex digits
  BlobSource source;
  std::uint64_t size = 0;
};

struct SavedImage {
  Blob config;
  std::vector<Blob> layers;  // manifest order
  std::string manifest;      // exactly the bytes to upload
  std::string media_type;
  bool wrote_manifest = false;  // built or rewritten here
};

struct Member {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// What a member named by a digest counts for when an index asks whether an image is complete:
// a manifest is complete or not; an index counts as the first entry it names (`next`).
struct Completeness {
  bool complete = false;
  std::optional<std::string> next;
};

// What is_complete remembers during a run: each member judged once, by its offset, however many
// entries, digests or links name it; and the verdict each digest led to.
struct Judged {
  std::map<std::uint64_t, Completeness> members;
  std::map<std::string, const Completeness*, std::less<>> digests;
};

// The index of one tar file, with the file kept open for reads at any position.
class ImageArchive {
 public:
  ImageArchive(int fd, std::string path, WorkDir& work_dir);
  ~ImageArchive();
  ImageArchive(const ImageArchive&) = delete;
  ImageArchive& operator=(const ImageArchive&) = delete;

  std::map<std::string, Member> files;      // normalised path -> data position and size
  std::map<std::string, std::string> links;  // normalised path -> normalised target
  mutable Judged judged;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  WorkDir& work_dir() const { return work_dir_; }

  // Exactly `size` bytes at `offset` of the file. Errors carry the system's reason alone.
  Result<std::string> read(std::uint64_t offset, std::uint64_t size) const;
  // How many reads the archive has served.
  std::uint64_t reads() const { return reads_; }

  // The layer files written into the work directory, so a layout reader that fails can leave
  // the names free for the other one.
  void wrote(std::string file) const { written_.push_back(std::move(file)); }
  void remove_written() const;

 private:
  int fd_;
  std::string path_;
  WorkDir& work_dir_;
  mutable std::vector<std::string> written_;
  mutable std::uint64_t reads_ = 0;
};

// Indexes the tar file and reads it through the OCI layout, else the Docker layout.
Result<SavedImage> read_archive(const std::string& path, WorkDir& work_dir);

// The archive's index only (no layout read), for the layout readers and their tests.
Result<std::unique_ptr<ImageArchive>> index_archive(const std::string& path, WorkDir& work_dir);

// "./a//b/../c" and "/a/c" both name "a/c"; "\" separates like "/".
std::string normalise_member_path(std::string_view text);

// The member's data, through at most 16 links.
std::optional<Member> find_member(const ImageArchive& archive, std::string_view path);

// A digest as image layouts write it: an algorithm of lowercase letters and digits (parts joined
// by "+", ".", "_" or "-"), ":", and an encoded part of letters, digits, "=", "_" and "-". Such
// a digest never names a path of its own ("/", ".." or a NUL cannot occur).
bool is_digest(std::string_view digest);

// "sha256:abc" -> "blobs/sha256/abc"; "`{}` is not a digest." for anything else.
Result<std::string> blob_path(std::string_view digest);

struct JsonMember {
  std::string bytes;
  JsonValue value;
  Member member;
};
Result<JsonMember> read_json_member(const ImageArchive& archive, std::string_view path);

struct Config {
  Blob blob;
  JsonValue value;
};
Result<Config> read_config(const ImageArchive& archive, std::string_view path);

// "/rootfs/diff_ids" when every element is a text; else empty.
std::vector<std::string> diff_ids(const JsonValue& config);

std::string sha256_digest(std::string_view bytes);

enum class LayerKind { gzip, zstd, compressed };

struct PreparedLayer {
  Blob blob;
  LayerKind kind;
  std::string raw_digest;  // of the uncompressed bytes, for a layer gzipped here
};

// Uses a gzip or zstd layer in place; gzips anything else into "layer-{index}.tar.gz" in the
// work directory, checking the uncompressed digest against `diff_id` when there is one.
Result<PreparedLayer> compress_layer(const ImageArchive& archive, std::string_view path,
                                     std::size_t index, const std::optional<std::string>& diff_id);

// Layout readers.
Result<SavedImage> from_oci_index(const ImageArchive& archive);
Result<SavedImage> from_docker_manifest(const ImageArchive& archive);
std::vector<JsonValue> select_platform_manifests(const JsonValue& manifests,
                                                 const ImageArchive& archive);
bool is_complete(const ImageArchive& archive, std::string_view digest);
std::string layer_media_type(std::string_view media, LayerKind kind, std::string_view manifest_media);

}  // namespace skiv::image
