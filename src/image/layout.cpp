// The two layouts of a saved image: the OCI image layout (index.json, blobs by digest) and the
// layout of `docker save` (manifest.json naming a config file and layer files).
#include "image/image.hpp"

#include <set>

namespace skiv::image {
namespace {

// Follows a path such as "/config/digest" one object member per "/"-separated segment. It gives
// the text found there, or null when a step is missing or the last value is not a text.
const std::string* text_at(const JsonValue& value, const char* pointer) {
  const JsonValue* at = &value;
  std::string_view rest(pointer);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the "/"
    std::size_t next = rest.find('/');
    at = json::member(*at, rest.substr(0, next));
    if (at == nullptr) return nullptr;
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
  }
  return at->is_string() ? &at->get_ref<const std::string&>() : nullptr;
}

// Both index media types count: the OCI index and the Docker manifest list.
bool is_index_type(std::string_view media) { return media == kOciIndex || media == kDockerList; }

// The i-th diff id, when the config lists that many.
std::optional<std::string> diff_id_at(const std::vector<std::string>& ids, std::size_t i) {
  if (i < ids.size()) return ids[i];
  return std::nullopt;
}

// A layer named twice (the same member, or two names linked to it) is prepared once.
class LayerCache {
 public:
  explicit LayerCache(const ImageArchive& archive) : archive_(archive) {}

  // A hit is found by member offset, so different names that resolve to one member share one
  // prepared layer and one work-directory file. A hit is still checked against this position's
  // diff id, but only for a layer gzipped here, because a layer used in place has no raw digest. A
  // path that resolves to no member is never cached, and compress_layer reports it.
  Result<PreparedLayer> prepare(std::string_view path, std::size_t index,
                                const std::optional<std::string>& diff_id) {
    auto member = find_member(archive_, path);
    if (member) {
      if (auto seen = done_.find(member->offset); seen != done_.end()) {
        const PreparedLayer& layer = seen->second;
        if (diff_id && !layer.raw_digest.empty() && *diff_id != layer.raw_digest) {
          return fail("Layer " + std::to_string(index) + " is " + layer.raw_digest +
                      ", but the image's config says " + *diff_id + ".");
        }
        return layer;
      }
    }
    SKIV_TRY_ASSIGN(PreparedLayer layer, compress_layer(archive_, path, index, diff_id));
    if (member) done_.emplace(member->offset, layer);
    return layer;
  }

 private:
  const ImageArchive& archive_;
  std::map<std::uint64_t, PreparedLayer> done_;
};

}  // namespace

// Picks the Docker gzip type when the manifest is Docker v2 or the layer's own type starts with
// the Docker prefix, else the OCI gzip type. A gzip or zstd layer keeps its own type if that type
// ends in the matching suffix. A layer gzipped here always gets the picked type, so
// "application/vnd.oci.image.layer.v1.tar" in an OCI manifest becomes kOciGzipLayer.
std::string layer_media_type(std::string_view media, LayerKind kind, std::string_view manifest_media) {
  std::string_view gzip = manifest_media == kDockerManifest || media.starts_with("application/vnd.docker.")
                              ? kDockerGzipLayer
                              : kOciGzipLayer;
  switch (kind) {
    case LayerKind::gzip:
      return std::string(media.ends_with("+gzip") || media.ends_with(".gzip") ? media : gzip);
    case LayerKind::zstd:
      return std::string(media.ends_with("+zstd") || media.ends_with(".zstd") ? media : kOciZstdLayer);
    case LayerKind::compressed:
      break;
  }
  return std::string(gzip);
}

namespace {

// Indexes nest; a saved index that names itself must not be followed for ever.
constexpr int kMaxNesting = 16;

// A read or parse failure gives the default verdict: not complete, with nothing to follow. A
// member with a "manifests" array is an index and counts as its first entry with a text digest.
// Any other member is a manifest, complete only when its config and every layer name a blob the
// archive holds. At most 64 MiB of the member is read.
Completeness judge_member(const ImageArchive& archive, const Member& member) {
  auto bytes = archive.read(member.offset, std::min(member.size, kMaxJsonMember));
  if (!bytes || json::nests_too_deep(*bytes)) return {};
  JsonValue value = JsonValue::parse(*bytes, nullptr, false);
  if (value.is_discarded()) return {};
  if (const JsonValue* manifests = json::member(value, "manifests"); manifests && manifests->is_array()) {
    for (const JsonValue& entry : *manifests) {
      if (const std::string* inner = json::text_member(entry, "digest")) return {false, *inner};
    }
    return {};
  }
  auto present = [&](const std::string* d) {
    if (d == nullptr) return false;
    auto p = blob_path(*d);
    return p && find_member(archive, *p).has_value();
  };
  if (!present(text_at(value, "/config/digest"))) return {};
  const JsonValue* layers = json::member(value, "layers");
  if (layers == nullptr || !layers->is_array()) return {};
  for (const JsonValue& layer : *layers) {
    if (!present(json::text_member(layer, "digest"))) return {};
  }
  return {true, std::nullopt};
}

// Every entry of an index may name the same nested index (thousands of them, in a hostile
// archive), and many digests may be links to one member: each member is read and judged the
// first time only. A digest that names no member is not complete.
const Completeness& judged(const ImageArchive& archive, std::string_view digest) {
  // The shared verdict for digests that name no member; it is static so the pointer stored for
  // them stays valid.
  static const Completeness kMissing;
  Judged& known = archive.judged;
  if (auto seen = known.digests.find(digest); seen != known.digests.end()) return *seen->second;
  const Completeness* verdict = &kMissing;
  auto path = blob_path(digest);
  if (auto member = path ? find_member(archive, *path) : std::nullopt) {
    auto judged = known.members.find(member->offset);
    if (judged == known.members.end()) {
      judged = known.members.emplace(member->offset, judge_member(archive, *member)).first;
    }
    verdict = &judged->second;
  }
  // The verdict is stored even for a missing digest, so each digest is looked up once. Map nodes
  // never move, so pointers into `members` stay valid as the map grows.
  known.digests.emplace(std::string(digest), verdict);
  return *verdict;
}

}  // namespace

// Follows each index's first entry down to a manifest, with at most 17 judgements in all. A longer
// chain, or indexes naming each other in a cycle, ends as not complete.
bool is_complete(const ImageArchive& archive, std::string_view digest) {
  for (int depth = 0; depth <= kMaxNesting; ++depth) {
    const Completeness& step = judged(archive, digest);
    if (!step.next) return step.complete;
    digest = *step.next;  // held by the map, whose entries stay where they are
  }
  return false;
}

// Keeps, in order, the entries whose OS is not "unknown", that carry no
// "vnd.docker.reference.type" annotation and that name a complete image. Input that is not an
// array gives none.
std::vector<JsonValue> select_platform_manifests(const JsonValue& manifests,
                                                 const ImageArchive& archive) {
  std::vector<JsonValue> out;
  if (!manifests.is_array()) return out;
  for (const JsonValue& entry : manifests) {
    const std::string* os = text_at(entry, "/platform/os");
    if (os != nullptr && *os == "unknown") continue;
    const JsonValue* annotations = json::member(entry, "annotations");
    if (annotations != nullptr && json::member(*annotations, "vnd.docker.reference.type") != nullptr) {
      continue;
    }
    const std::string* digest = json::text_member(entry, "digest");
    if (digest == nullptr || !is_complete(archive, *digest)) continue;
    out.push_back(entry);
  }
  return out;
}

// Starts from index.json's first descriptor and descends through nested indexes until the target
// is a manifest. That manifest's layers are then prepared, and the manifest goes up as saved
// unless a layer's digest or media type had to change.
Result<SavedImage> from_oci_index(const ImageArchive& archive) {
  SKIV_TRY_ASSIGN(JsonMember index, read_json_member(archive, "index.json"));
  const JsonValue* listed = json::member(index.value, "manifests");
  if (listed == nullptr || !listed->is_array() || listed->empty()) return fail("index.json lists no image.");
  JsonValue descriptor = (*listed)[0];
  JsonMember target;
  std::string media;
  // An index may name further indexes; each step goes one level down. The step from a digest
  // is always the same, so reaching one a second time is a cycle that would never end.
  std::set<std::string, std::less<>> visited;
  for (;;) {
    const std::string* digest = json::text_member(descriptor, "digest");
    if (digest == nullptr) return fail("A descriptor has no digest.");
    if (!visited.insert(*digest).second) {
      return fail("No image in the saved index has all its layers saved.");
    }
    SKIV_TRY_ASSIGN(std::string path, blob_path(*digest));
    SKIV_TRY_ASSIGN(target, read_json_member(archive, path));
    // The target's own mediaType wins over the descriptor's; with neither, the target is taken for
    // an OCI manifest.
    if (const std::string* own = json::text_member(target.value, "mediaType")) {
      media = *own;
    } else if (const std::string* named = json::text_member(descriptor, "mediaType")) {
      media = *named;
    } else {
      media = std::string(kOciManifest);
    }
    const JsonValue* manifests = json::member(target.value, "manifests");
    // A target with a "manifests" member is treated as an index even when its type names a
    // manifest.
    if (!is_index_type(media) && manifests == nullptr) break;
    if (manifests == nullptr || !manifests->is_array()) {
      return fail("No image in the saved index has all its layers saved.");
    }
    std::vector<JsonValue> candidates = select_platform_manifests(*manifests, archive);
    if (candidates.empty()) return fail("No image in the saved index has all its layers saved.");
    // Linux on amd64 is preferred; otherwise the first complete entry is used.
    descriptor = candidates.front();
    for (JsonValue& candidate : candidates) {
      const std::string* os = text_at(candidate, "/platform/os");
      const std::string* arch = text_at(candidate, "/platform/architecture");
      if (os && *os == "linux" && arch && *arch == "amd64") {
        descriptor = candidate;
        break;
      }
    }
  }

  JsonValue& manifest = target.value;
  const std::string* config_digest = text_at(manifest, "/config/digest");
  if (config_digest == nullptr) return fail("The manifest has no config.");
  SKIV_TRY_ASSIGN(std::string config_path, blob_path(*config_digest));
  SKIV_TRY_ASSIGN(Config config, read_config(archive, config_path));
  if (config.blob.digest != *config_digest) {
    return fail("The saved config is " + config.blob.digest + ", not " + *config_digest + ".");
  }
  std::vector<std::string> ids = diff_ids(config.value);

  SavedImage image;
  LayerCache cache(archive);
  bool rewritten = false;
  // operator[] adds a null "layers" member to an object that lacks it, and erasing a null keeps it
  // out of a rewritten manifest. A non-object manifest, or layers that are not an array, gives an
  // image with no layers.
  JsonValue* layers = manifest.is_object() ? &manifest["layers"] : nullptr;
  if (layers != nullptr && layers->is_null()) {
    manifest.erase("layers");
    layers = nullptr;
  }
  if (layers != nullptr && layers->is_array()) {
    for (std::size_t i = 0; i < layers->size(); ++i) {
      JsonValue& layer = (*layers)[i];
      const std::string* digest = json::text_member(layer, "digest");
      if (digest == nullptr) return fail("A layer has no digest.");
      const std::string* own_media = json::text_member(layer, "mediaType");
      std::string layer_media = own_media ? *own_media : "";
      SKIV_TRY_ASSIGN(std::string path, blob_path(*digest));
      // Position i picks the diff id; an i beyond the config's list checks nothing.
      SKIV_TRY_ASSIGN(PreparedLayer prepared, cache.prepare(path, i, diff_id_at(ids, i)));
      std::string new_media = layer_media_type(layer_media, prepared.kind, media);
      // A layer gzipped here has a new digest and size, so its descriptor is rewritten. A layer
      // used in place whose type already fits is left alone.
      if (prepared.blob.digest != *digest || new_media != layer_media) {
        layer["digest"] = prepared.blob.digest;
        layer["size"] = prepared.blob.size;
        layer["mediaType"] = new_media;
        rewritten = true;
      }
      image.layers.push_back(std::move(prepared.blob));
    }
  }
  image.config = std::move(config.blob);
  image.media_type = std::move(media);
  image.wrote_manifest = rewritten;
  // When nothing changed, the exact saved bytes go up, so the manifest's digest stays that of the
  // saved blob.
  image.manifest = rewritten ? json::compact(manifest) : std::move(target.bytes);
  return image;
}

// Reads only the first image in manifest.json and always builds a new Docker v2 manifest from its
// config and layers.
Result<SavedImage> from_docker_manifest(const ImageArchive& archive) {
  SKIV_TRY_ASSIGN(JsonMember listed, read_json_member(archive, "manifest.json"));
  if (!listed.value.is_array() || listed.value.empty()) return fail("manifest.json lists no image.");
  const JsonValue& entry = listed.value[0];
  const std::string* config_path = json::text_member(entry, "Config");
  if (config_path == nullptr) return fail("manifest.json names no config.");
  SKIV_TRY_ASSIGN(Config config, read_config(archive, *config_path));
  std::vector<std::string> ids = diff_ids(config.value);

  std::vector<std::string> paths;
  if (const JsonValue* layers = json::member(entry, "Layers"); layers && layers->is_array()) {
    for (const JsonValue& layer : *layers) {
      if (!layer.is_string()) {
        // A single non-text entry drops every layer path, so a config that lists diff ids then
        // fails the count check.
        paths.clear();
        break;
      }
      paths.push_back(layer.get<std::string>());
    }
  }
  // A config listing 3 diff ids against 2 layer paths fails with "The image has 2 layers, but its
  // config lists 3."; a config without diff ids checks no count.
  if (!ids.empty() && ids.size() != paths.size()) {
    return fail("The image has " + std::to_string(paths.size()) + " layers, but its config lists " +
                std::to_string(ids.size()) + ".");
  }

  SavedImage image;
  LayerCache cache(archive);
  JsonValue descriptors = JsonValue::array();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SKIV_TRY_ASSIGN(PreparedLayer prepared, cache.prepare(paths[i], i, diff_id_at(ids, i)));
    // A zstd layer fails here. Every other layer, whether gzip used in place or gzipped here, is
    // described with the Docker gzip type.
    if (prepared.kind == LayerKind::zstd) {
      return fail("Layer " + std::to_string(i) + " is zstd, which a Docker manifest cannot name.");
    }
    descriptors.push_back({{"mediaType", kDockerGzipLayer},
                           {"size", prepared.blob.size},
                           {"digest", prepared.blob.digest}});
    image.layers.push_back(std::move(prepared.blob));
  }
  JsonValue manifest = {
      {"schemaVersion", 2},
      {"mediaType", kDockerManifest},
      {"config",
       {{"mediaType", kDockerConfig}, {"size", config.blob.size}, {"digest", config.blob.digest}}},
      {"layers", std::move(descriptors)}};
  image.config = std::move(config.blob);
  image.manifest = json::compact(manifest);
  image.media_type = std::string(kDockerManifest);
  image.wrote_manifest = true;
  return image;
}

}  // namespace skiv::image
