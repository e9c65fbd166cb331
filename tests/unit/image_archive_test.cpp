// Saved image archives: the tar index, member lookup, the two layouts and layer preparation,
// on small archives written by the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/image.hpp"
#include "textutil.hpp"
#include "support/sandbox.hpp"
#include "support/tar_writer.hpp"

namespace skiv::test {
namespace {

using image::LayerKind;

// Drops the seven-character "sha256:" prefix that digest_of puts in front, leaving the hex used in
// blobs/sha256/ member names.
std::string sha_hex(std::string_view bytes) { return digest_of(bytes).substr(7); }

// Gives each test one temporary directory holding both the archives it writes and the image
// WorkDir. dir is declared before work_dir so that it exists when work_dir is built from its path.
// write names files a0.tar, a1.tar and so on, so each case in a test gets its own file.
struct Fixture {
  TempDir dir;
  image::WorkDir work_dir{dir.path()};
  image::WorkDir& work() { return work_dir; }
  std::string write(const std::string& bytes) {
    std::string path = dir / ("a" + std::to_string(count++) + ".tar");
    write_file(path, bytes);
    return path;
  }
  // Writes the bytes, indexes them as a tar and hands over the archive, reporting the index
  // error's message if indexing fails.
  std::unique_ptr<image::ImageArchive> index(const std::string& bytes) {
    auto archive = image::index_archive(write(bytes), work());
    EXPECT_TRUE(archive) << archive.error().message;
    return std::move(*archive);
  }
  int count = 0;
};

// The rows show the rules: leading "./" and "/" go, and repeated slashes and "." parts collapse.
// ".." removes the part before it and cannot climb above the root. Backslashes count as
// separators, and empty input stays empty.
TEST(ImageArchive, NormalisesMemberPaths) {
  const struct {
    std::string_view in, want;
  } kCases[] = {{"./index.json", "index.json"}, {"/a//b/./c", "a/b/c"},   {"a/../b", "b"},
                {"../../x", "x"},               {"a\\b", "a/b"},           {"", ""}};
  for (const auto& c : kCases) EXPECT_EQ(image::normalise_member_path(c.in), c.want) << c.in;
}

TEST(ImageArchive, FindsMembersThroughLinksAndLongNames) {
  Fixture f;
  // Both names are longer than the 100-byte name field of a plain tar header, so finding them
  // depends on the pax and GNU long-name records.
  std::string long_name = "blobs/" + std::string(150, 'p') + "/x";
  std::string gnu_name = "blobs/" + std::string(120, 'g') + "/y";
  auto archive = f.index(TarWriter()
                             .directory("blobs/")
                             .file("./blobs/sha256/b", "bee")
                             .hard_link("blobs/sha256/hard", "blobs/sha256/b")
                             .symlink("blobs/sha256/rel", "b")
                             .symlink("blobs/sha256/abs", "/top")
                             .file("top", "top!")
                             .symlink("loop/a", "b")
                             .symlink("loop/b", "a")
                             .pax_file(long_name, "pax")
                             .gnu_long_file(gnu_name, "gnu")
                             .finish());
  // Looks a path up and reads the member's bytes at the offset and size the index recorded, or
  // gives "<absent>" when lookup fails.
  auto read = [&](std::string_view path) -> std::string {
    auto member = image::find_member(*archive, path);
    if (!member) return "<absent>";
    return *archive->read(member->offset, member->size);
  };
  EXPECT_EQ(read("blobs/sha256/b"), "bee");
  EXPECT_EQ(read("blobs/sha256/hard"), "bee");
  // A relative link target resolves from the link's own directory, while the absolute one below
  // resolves from the archive root.
  EXPECT_EQ(read("blobs/sha256/rel"), "bee");
  EXPECT_EQ(read("blobs/sha256/abs"), "top!");
  EXPECT_EQ(read("loop/a"), "<absent>");  // a cycle ends after 16 steps
  EXPECT_EQ(read(long_name), "pax");
  EXPECT_EQ(read(gnu_name), "gnu");
  // A directory entry is not a readable member.
  EXPECT_EQ(read("blobs"), "<absent>");
}

TEST(ImageArchive, RefusesBrokenTars) {
  Fixture f;
  // The archive has one 2000-byte member. bad_checksum changes the first byte of its header, so
  // the stored checksum no longer matches.
  std::string good = TarWriter().file("manifest.json", std::string(2000, 'x')).finish();
  std::string bad_checksum = good;
  bad_checksum[0] = 'M';
  // Tar data fills 512-byte blocks, so 2000 bytes take four blocks and the header plus data end at
  // 512 + 2048 = 2560. Cutting there leaves no end marker, while cutting at 1500 bytes cuts the
  // data itself. The last row is a valid tar holding neither layout's document.
  const struct {
    std::string bytes, want;
  } kCases[] = {
      {"", "The saved image is not a tar: the file is shorter than one tar header"},
      {std::string(600, 'z'), "The saved image is not a tar: the header at byte 0 has a bad checksum"},
      {good.substr(0, 1500),
       "The saved image is not a readable tar: the entry at byte 0 claims 2000 bytes, past the "
       "end of the file"},
      {good.substr(0, 512 + 2048),
       "The saved image is not a readable tar: the archive ends at byte 2560 without its end "
       "marker"},
      {bad_checksum, "The saved image is not a tar: the header at byte 0 has a bad checksum"},
      {TarWriter().file("x", "y").finish(), "The saved image has neither index.json nor manifest.json."},
  };
  for (const auto& c : kCases) {
    auto read = image::read_archive(f.write(c.bytes), f.work());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.want);
  }
  // A file that is absent fails on open, and the message gives the system's error text after the
  // path.
  auto missing = image::read_archive(f.dir / "nope.tar", f.work());
  EXPECT_EQ(missing.error().message, "Could not open " + (f.dir / "nope.tar") + ": No such file or directory");
}

TEST(ImageArchive, ReadsJsonMembersWithinTheLimit) {
  Fixture f;
  // Two quotes around kMaxJsonMember - 2 letters make a JSON string exactly kMaxJsonMember bytes
  // long. bigger.json is still valid JSON but one byte over, so it is refused on size alone.
  std::string at_limit = "\"" + std::string(image::kMaxJsonMember - 2, 'a') + "\"";
  auto archive = f.index(TarWriter()
                             .file("big.json", at_limit)
                             .file("bigger.json", at_limit + " ")
                             .file("bad.json", "{")
                             .finish());
  EXPECT_TRUE(image::read_json_member(*archive, "big.json"));
  EXPECT_EQ(image::read_json_member(*archive, "bigger.json").error().message,
            "bigger.json is too large to be a manifest or config.");
  EXPECT_TRUE(image::read_json_member(*archive, "bad.json").error().message.starts_with("bad.json is not JSON: "));
  EXPECT_EQ(image::read_json_member(*archive, "none.json").error().message, "The saved image has no none.json.");
}

TEST(ImageArchive, RefusesJsonMembersNestedDeeperThanAnswers) {
  Fixture f;
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The enclosing object adds one level. nested(255) therefore reaches 256 levels and passes,
  // while nested(256) reaches 257 and fails. The brackets inside the string "s" do not count.
  auto archive = f.index(TarWriter()
                             .file("deepest.json", "{\"x\":" + nested(255) + ",\"s\":\"[[[[\"}")
                             .file("deeper.json", "{\"x\":" + nested(256) + "}")
                             .finish());
  EXPECT_TRUE(image::read_json_member(*archive, "deepest.json"));
  EXPECT_EQ(image::read_json_member(*archive, "deeper.json").error().message,
            "deeper.json is JSON nested more than 256 levels deep, which is not read.");
}

TEST(ImageArchive, JsonErrorsStayText) {
  // The parser stops inside a two-byte character and quotes only its first byte.
  Fixture f;
  // manifest.json is broken too, yet the error reported is index.json's. Although the parser
  // quotes only part of the character, the message must stay valid UTF-8.
  std::string tar = TarWriter().file("manifest.json", "[{\"Config\":").file("index.json", "\xc3\xbf").finish();
  std::string message = image::read_archive(f.write(tar), f.work()).error().message;
  EXPECT_TRUE(message.starts_with("index.json is not JSON: ")) << message;
  EXPECT_TRUE(textutil::is_utf8(message)) << message;
}

TEST(ImageArchive, BlobPathsComeOnlyFromDigests) {
  // A digest maps to blobs/<algorithm>/<encoded>, split at its colon. The second row shows "+",
  // ".", "_", "-" and "=" passing where they appear.
  EXPECT_EQ(*image::blob_path("sha256:ab"), "blobs/sha256/ab");
  EXPECT_EQ(*image::blob_path("sha256+b64u.x_y-z:AZaz09=_-"), "blobs/sha256+b64u.x_y-z/AZaz09=_-");
  // Anything that could name another member (or no path at all) is not a digest.
  for (std::string_view digest :
       {"sha256", "sha256:", ":ab", "sha256:../../manifest.json", "sha256:a/b", "../x:ab", "SHA256:ab",
        "sha256:a.b", "sha256:a\\b", "sha-:ab", "+sha:ab", "sha256:a b", "sha256:ab\n"}) {
    EXPECT_EQ(image::blob_path(digest).error().message, "`" + std::string(digest) + "` is not a digest.");
  }
  // The explicit length keeps the embedded NUL and the byte after it, so all ten bytes are tested.
  EXPECT_FALSE(image::blob_path(std::string("sha256:a\0b", 10)));

  // An index naming a member through a digest that walks up reaches no member.
  Fixture f;
  // The digest is refused before any lookup, so the error is about the digest rather than a
  // missing member.
  std::string tar = TarWriter()
                        .file("index.json", R"({"manifests":[{"digest":"sha256:../../manifest.json"}]})")
                        .finish();
  EXPECT_EQ(image::read_archive(f.write(tar), f.work()).error().message,
            "`sha256:../../manifest.json` is not a digest.");
}

TEST(ImageArchive, CompressesUncompressedLayersAndHashesBothForms) {
  Fixture f;
  // raw is uncompressed and must be compressed into the work directory. packed is already gzip and
  // is stored under its own digest. zstd is four leading bytes plus data, which the reader
  // classifies as zstd.
  std::string raw(300000, 'r');
  std::string packed = gzip("packed layer");
  std::string zstd = std::string("\x28\xb5\x2f\xfd", 4) + "zz";
  std::string packed_path = "blobs/sha256/" + sha_hex(packed);
  auto archive = f.index(TarWriter()
                             .file("raw.tar", raw)
                             .file("empty.tar", "")
                             .file(packed_path, packed)
                             .file("abc/layer.tar.gz", packed)
                             .file("z", zstd)
                             .finish());

  // The second argument is the layer's number, which names the output file layer-2.tar.gz. The
  // last is the digest expected of the uncompressed bytes. The resulting blob's digest and size
  // describe the written file, not the raw input.
  auto done = image::compress_layer(*archive, "raw.tar", 2, digest_of(raw));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->kind, LayerKind::compressed);
  auto file = std::get<image::InFile>(done->blob.source).path;
  EXPECT_EQ(file, f.work().path() + "/layer-2.tar.gz");
  std::string written = read_file(file);
  EXPECT_EQ(done->blob.digest, digest_of(written));
  EXPECT_EQ(done->blob.size, written.size());
  EXPECT_EQ(written.substr(0, 2), "\x1f\x8b");

  // An empty layer is still compressed rather than refused.
  auto empty = image::compress_layer(*archive, "empty.tar", 0, digest_of(""));
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ(empty->kind, LayerKind::compressed);

  // A mismatch against the expected uncompressed digest is an error naming the layer number and
  // both digests.
  auto wrong = image::compress_layer(*archive, "raw.tar", 1, "sha256:00");
  EXPECT_EQ(wrong.error().message,
            "Layer 1 is " + digest_of(raw) + ", but the image's config says sha256:00.");

  // A layer that is already gzip is used in place. Its kind is gzip, its digest is of the stored
  // bytes, and its source stays InArchive, so no file is written. The member path need not be a
  // blob path.
  auto named = image::compress_layer(*archive, packed_path, 0, std::nullopt);
  EXPECT_EQ(named->kind, LayerKind::gzip);
  EXPECT_EQ(named->blob.digest, digest_of(packed));
  EXPECT_TRUE(std::holds_alternative<image::InArchive>(named->blob.source));
  EXPECT_EQ(image::compress_layer(*archive, "abc/layer.tar.gz", 0, std::nullopt)->blob.digest,
            digest_of(packed));
  EXPECT_EQ(image::compress_layer(*archive, "z", 0, std::nullopt)->kind, LayerKind::zstd);
  EXPECT_EQ(image::compress_layer(*archive, "none", 0, std::nullopt).error().message,
            "The saved image has no layer none.");
}

TEST(ImageArchive, ChoosesLayerMediaTypes) {
  // The rows show how layer_media_type picks. A gzip layer keeps a type already ending in +gzip,
  // and an uncompressed OCI type becomes kOciGzipLayer once the layer is gzip or compressed.
  // Docker or empty types under a Docker or empty manifest type become kDockerGzipLayer. zstd
  // layers get kOciZstdLayer unless their type already names zstd.
  const std::string oci_tar = "application/vnd.oci.image.layer.v1.tar";
  const struct {
    std::string media;
    LayerKind kind;
    std::string manifest, want;
  } kCases[] = {
      {oci_tar + "+gzip", LayerKind::gzip, std::string(image::kOciManifest), oci_tar + "+gzip"},
      {oci_tar, LayerKind::gzip, std::string(image::kOciManifest), std::string(image::kOciGzipLayer)},
      {oci_tar, LayerKind::compressed, std::string(image::kOciManifest), std::string(image::kOciGzipLayer)},
      {"", LayerKind::compressed, std::string(image::kDockerManifest), std::string(image::kDockerGzipLayer)},
      {"application/vnd.docker.image.rootfs.diff.tar", LayerKind::compressed, "", std::string(image::kDockerGzipLayer)},
      {oci_tar, LayerKind::zstd, "", std::string(image::kOciZstdLayer)},
      {"x.zstd", LayerKind::zstd, "", "x.zstd"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(image::layer_media_type(c.media, c.kind, c.manifest), c.want) << c.media;
  }
}

// An OCI layout: config, layers, one manifest per platform, an index over them.
struct OciImage {
  TarWriter tar;
  // Stores bytes under their own digest, as a real layout does, and returns that digest.
  std::string add_blob(const std::string& bytes) {
    tar.file("blobs/sha256/" + sha_hex(bytes), bytes);
    return digest_of(bytes);
  }
  // A manifest whose layers are the given bytes (gzip or not); returns its descriptor.
  JsonValue manifest(const std::vector<std::string>& layers, const std::string& platform_arch,
                     bool store_layers = true, const std::string& layer_media = "application/vnd.oci.image.layer.v1.tar+gzip") {
    JsonValue diff = JsonValue::array();
    JsonValue descriptors = JsonValue::array();
    for (const auto& layer : layers) {
      // With store_layers false, the manifest still lists each layer's digest and size but leaves
      // the bytes out of the archive, making that image incomplete.
      std::string d = store_layers ? add_blob(layer) : digest_of(layer);
      descriptors.push_back({{"mediaType", layer_media}, {"digest", d}, {"size", layer.size()}});
      diff.push_back(d);
    }
    // The config carries the platform's architecture. The manifest body is stored as its own blob,
    // indented rather than compact.
    std::string config = JsonValue{{"architecture", platform_arch}, {"rootfs", {{"type", "layers"}}}}.dump();
    std::string config_digest = add_blob(config);
    std::string body = JsonValue{{"schemaVersion", 2},
                                 {"mediaType", image::kOciManifest},
                                 {"config", {{"digest", config_digest}, {"size", config.size()}}},
                                 {"layers", descriptors}}
                           .dump(1);
    std::string digest = add_blob(body);
    // Returns an index entry for the manifest, with linux and the given architecture as its
    // platform.
    return {{"mediaType", image::kOciManifest},
            {"digest", digest},
            {"platform", {{"os", "linux"}, {"architecture", platform_arch}}}};
  }
  std::string finish(const JsonValue& index) {
    tar.file("index.json", index.dump());
    return tar.finish();
  }
};

TEST(ImageLayouts, OciIndexChoosesAmd64AmongCompleteImages) {
  Fixture f;
  OciImage img;
  JsonValue arm = img.manifest({gzip("arm")}, "arm64");
  JsonValue amd = img.manifest({gzip("amd")}, "amd64");
  std::string index_body = JsonValue{{"mediaType", image::kOciIndex}, {"manifests", {arm, amd}}}.dump();
  std::string index_digest = img.add_blob(index_body);
  // index.json names the nested index by digest, so the platform choice happens one level down.
  std::string tar = img.finish({{"manifests", {{{"digest", index_digest}}}}});
  auto saved = image::read_archive(f.write(tar), f.work());
  ASSERT_TRUE(saved) << saved.error().message;
  // arm64 is listed first, yet amd64 is chosen. Its layer is already gzip, so nothing is rewritten
  // and wrote_manifest stays false.
  EXPECT_EQ(image::sha256_digest(saved->manifest), amd["digest"]);
  EXPECT_FALSE(saved->wrote_manifest);
  ASSERT_EQ(saved->layers.size(), 1u);
  EXPECT_EQ(saved->layers[0].digest, digest_of(gzip("amd")));

  // Only the arm64 image has its layers in the archive.
  OciImage partial;
  JsonValue arm2 = partial.manifest({gzip("arm")}, "arm64");
  // The amd64 manifest is listed first but its layer is not saved. Only the arm64 image is
  // complete, so it is chosen.
  JsonValue amd2 = partial.manifest({gzip("amd")}, "amd64", false);
  std::string inner = partial.add_blob(JsonValue{{"mediaType", image::kOciIndex}, {"manifests", {amd2, arm2}}}.dump());
  std::string tar2 = partial.finish({{"manifests", {{{"digest", inner}}}}});
  auto saved2 = image::read_archive(f.write(tar2), f.work());
  ASSERT_TRUE(saved2) << saved2.error().message;
  EXPECT_EQ(image::sha256_digest(saved2->manifest), arm2["digest"]);
}

TEST(ImageLayouts, OciIndexSkipsUnknownPlatformsAndAttestations) {
  Fixture f;
  OciImage img;
  JsonValue unknown = img.manifest({gzip("u")}, "amd64");
  // An entry whose os is unknown and one carrying the attestation reference annotation are both
  // skipped, leaving no candidate.
  unknown["platform"]["os"] = "unknown";
  JsonValue attestation = img.manifest({gzip("a")}, "amd64");
  attestation["annotations"] = {{"vnd.docker.reference.type", "attestation-manifest"}};
  std::string nested = JsonValue{{"manifests", {unknown, attestation}}}.dump();
  std::string nested_digest = img.add_blob(nested);
  std::string tar = img.finish({{"manifests", {{{"digest", nested_digest}}}}});
  EXPECT_EQ(image::read_archive(f.write(tar), f.work()).error().message,
            "No image in the saved index has all its layers saved.");

  OciImage self;
  // index.json names a digest with no blob in the archive, and the error names the missing member
  // path.
  std::string loop_tar = self.finish({{"manifests", {{{"digest", "sha256:" + std::string(64, 'a')}}}}});
  EXPECT_EQ(image::read_archive(f.write(loop_tar), f.work()).error().message,
            "The saved image has no blobs/sha256/" + std::string(64, 'a') + ".");
}

TEST(ImageLayouts, OciRewritesTheManifestWhereALayerChanges) {
  Fixture f;
  OciImage img;
  std::string raw(5000, 'q');
  JsonValue plain = img.manifest({raw}, "amd64", true, "application/vnd.oci.image.layer.v1.tar");
  std::string tar = img.finish({{"manifests", {plain}}});
  auto saved = image::read_archive(f.write(tar), f.work());
  ASSERT_TRUE(saved) << saved.error().message;
  // The plain-tar layer is compressed, so the manifest is rewritten with the gzip type and the new
  // digest. The rewrite is compact, unlike the indented original.
  EXPECT_TRUE(saved->wrote_manifest);
  JsonValue manifest = JsonValue::parse(saved->manifest);
  EXPECT_EQ(manifest["layers"][0]["mediaType"], image::kOciGzipLayer);
  EXPECT_EQ(manifest["layers"][0]["digest"], saved->layers[0].digest);
  EXPECT_EQ(manifest.dump(), saved->manifest);  // compact, keys sorted

  // A gzip layer named as uncompressed only gets its media type corrected.
  OciImage mislabelled;
  // gzip bytes labelled as plain tar keep their digest, but correcting the label alone still
  // forces a rewrite.
  JsonValue entry = mislabelled.manifest({gzip("g")}, "amd64", true, "application/vnd.oci.image.layer.v1.tar");
  auto saved2 = image::read_archive(f.write(mislabelled.finish({{"manifests", {entry}}})), f.work());
  ASSERT_TRUE(saved2);
  EXPECT_TRUE(saved2->wrote_manifest);
  EXPECT_EQ(saved2->layers[0].digest, digest_of(gzip("g")));
  EXPECT_EQ(JsonValue::parse(saved2->manifest)["layers"][0]["mediaType"], image::kOciGzipLayer);
}

TEST(ImageLayouts, OciRefusesAConfigWithAnotherDigest) {
  Fixture f;
  OciImage img;
  std::string config = "{}";
  // The config is stored under a name that is not its own digest. The reader hashes the config it
  // finds and refuses the mismatch.
  img.tar.file("blobs/sha256/" + std::string(64, 'c'), config);
  std::string body = JsonValue{{"config", {{"digest", "sha256:" + std::string(64, 'c')}}}, {"layers", JsonValue::array()}}.dump();
  std::string digest = img.add_blob(body);
  std::string tar = img.finish({{"manifests", {{{"digest", digest}}}}});
  EXPECT_EQ(image::read_archive(f.write(tar), f.work()).error().message,
            "The saved config is " + digest_of(config) + ", not sha256:" + std::string(64, 'c') + ".");
}

// A `docker save` layout with the given layer files.
std::string docker_tar(const std::vector<std::pair<std::string, std::string>>& layers,
                       const JsonValue& diff_ids) {
  // Writes the config as cfg.json, then each layer under its given name in order, and
  // manifest.json last, listing them. diff_ids is passed through as given, so rows can supply
  // counts or values that disagree with the layers.
  TarWriter tar;
  std::string config = JsonValue{{"rootfs", {{"type", "layers"}, {"diff_ids", diff_ids}}}}.dump();
  tar.file("cfg.json", config);
  JsonValue names = JsonValue::array();
  for (const auto& [name, bytes] : layers) {
    tar.file(name, bytes);
    names.push_back(name);
  }
  tar.file("manifest.json", JsonValue::array({{{"Config", "cfg.json"}, {"Layers", names}}}).dump());
  return tar.finish();
}

TEST(ImageLayouts, DockerLayoutBuildsAGzipManifest) {
  Fixture f;
  std::string a(4000, 'a'), b = gzip("b");
  // a is uncompressed and matches its diff id, so it is compressed into a file. b is already gzip,
  // and its diff id is not a real digest, yet the read succeeds.
  auto saved = image::read_archive(
      f.write(docker_tar({{"a/layer.tar", a}, {"b/layer.tar", b}}, {digest_of(a), "sha256:ignored"})),
      f.work());
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(saved->wrote_manifest);
  EXPECT_EQ(saved->media_type, image::kDockerManifest);
  JsonValue manifest = JsonValue::parse(saved->manifest);
  EXPECT_EQ(manifest["schemaVersion"], 2);
  EXPECT_EQ(manifest["config"]["mediaType"], image::kDockerConfig);
  EXPECT_EQ(manifest["config"]["digest"], saved->config.digest);
  ASSERT_EQ(manifest["layers"].size(), 2u);
  EXPECT_EQ(manifest["layers"][0]["mediaType"], image::kDockerGzipLayer);
  EXPECT_EQ(manifest["layers"][1]["digest"], digest_of(b));
  EXPECT_TRUE(std::holds_alternative<image::InFile>(saved->layers[0].source));
}

TEST(ImageLayouts, DockerLayoutRefusals) {
  Fixture f;
  std::string z = std::string("\x28\xb5\x2f\xfd", 4);
  // The rows cover more diff ids than layers, a zstd layer that Docker media types cannot name, an
  // empty image list, a Config that is not a string, and a Config naming an absent member.
  const struct {
    std::string tar, want;
  } kCases[] = {
      {docker_tar({{"l1", "x"}, {"l2", "y"}}, {"a", "b", "c"}),
       "The image has 2 layers, but its config lists 3."},
      {docker_tar({{"l1", gzip("x")}, {"l2", z}}, JsonValue::array()),
       "Layer 1 is zstd, which a Docker manifest cannot name."},
      {TarWriter().file("manifest.json", "[]").finish(), "manifest.json lists no image."},
      {TarWriter().file("manifest.json", R"([{"Config":1}])").finish(), "manifest.json names no config."},
      {TarWriter().file("manifest.json", R"([{"Config":"c"}])").finish(), "The saved image has no config c."},
  };
  for (const auto& c : kCases) {
    auto read = image::read_archive(f.write(c.tar), f.work());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.want);
  }
  // A config without diff ids is not counted.
  EXPECT_TRUE(image::read_archive(f.write(docker_tar({{"l1", "x"}}, JsonValue::array())), f.work()));
}

// An index whose 2,000 entries all name one nested index, in two hostile archives: the nested
// index is index.json itself (through a link), or the head of a chain of indexes; and an index
// whose entries name many digests linked to one member. Each member is read and judged once,
// however many entries or digests name it, and the verdicts are the ones a walk of every entry
// would give.
TEST(ImageLayouts, EachMemberAnIndexNamesIsJudgedOnce) {
  // none is the error when no index entry leads to a complete image. entries builds an index whose
  // 2,000 entries all name one digest.
  Fixture f;
  const std::string none = "No image in the saved index has all its layers saved.";
  const auto entries = [](const std::string& digest) {
    JsonValue list = JsonValue::array();
    for (int i = 0; i < 2000; ++i) list.push_back({{"digest", digest}});
    return JsonValue{{"manifests", list}};
  };

  // index.json names itself: read once as index.json, once as the walk's target, once judged.
  const std::string self = "sha256:" + std::string(64, 'b');
  // The blob path is a hard link to index.json, so following the only digest leads back to the
  // same member.
  std::string looped = TarWriter()
                           .file("index.json", entries(self).dump())
                           .hard_link("blobs/sha256/" + std::string(64, 'b'), "index.json")
                           .finish();
  auto archive = f.index(looped);
  ASSERT_TRUE(archive);
  auto saved = image::from_oci_index(*archive);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, none);
  EXPECT_EQ(archive->reads(), 3u);

  // index.json -> an index of 2,000 entries naming I1 -> I2 -> ... -> In -> a manifest. Sixteen
  // indexes below the 2,000 are followed; seventeen are not.
  for (int chain : {16, 17}) {
    SCOPED_TRACE(chain);
    OciImage img;
    JsonValue next = img.manifest({gzip("layer")}, "amd64");
    const std::string image_digest = next["digest"];
    // Each pass wraps the previous entry in a new index blob. After the loop, next names the top
    // of a chain of that many indexes over the one manifest.
    for (int i = 0; i < chain; ++i) {
      next = {{"mediaType", image::kOciIndex},
              {"digest", img.add_blob(JsonValue{{"manifests", {next}}}.dump())}};
    }
    std::string fanned = img.add_blob(entries(next["digest"]).dump());
    auto chained = f.index(img.finish({{"manifests", {{{"digest", fanned}}}}}));
    ASSERT_TRUE(chained);
    auto found = image::from_oci_index(*chained);
    // At 16 the manifest is reached, and its digest is the one built before the loop.
    if (chain == 16) {
      ASSERT_TRUE(found) << found.error().message;
      EXPECT_EQ(image::sha256_digest(found->manifest), image_digest);
      continue;
    }
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, none);
    // index.json and the fanned index as the walk's targets, then each of the 17 indexes once
    // (the manifest below them is too deep to be reached).
    EXPECT_EQ(chained->reads(), 2u + 17u);
  }

  // A nested index naming 40 different digests, each a link to one member (a manifest whose
  // layer is not saved): the member is read and judged once, not once a digest.
  TarWriter linked;
  const std::string member = R"({"config":{"digest":"sha256:00"},"layers":[]})";
  linked.file("shared.json", member);
  JsonValue fan = JsonValue::array();
  for (int i = 0; i < 40; ++i) {
    // Each digest hashes a small number string, not the member, and resolves only through its hard
    // link to shared.json. The nested index itself is stored under its true digest.
    const std::string hex = sha_hex(std::to_string(i));
    linked.hard_link("blobs/sha256/" + hex, "shared.json");
    fan.push_back({{"digest", "sha256:" + hex}});
  }
  const std::string fanned = JsonValue{{"manifests", fan}}.dump();
  linked.file("blobs/sha256/" + sha_hex(fanned), fanned);
  linked.file("index.json", JsonValue{{"manifests", {{{"digest", digest_of(fanned)}}}}}.dump());
  auto links = f.index(linked.finish());
  ASSERT_TRUE(links);
  auto refused = image::from_oci_index(*links);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, none);
  EXPECT_EQ(links->reads(), 3u);  // index.json, the nested index, the shared member
}

TEST(ImageLayouts, FallsBackFromABrokenIndexToTheDockerManifest) {
  Fixture f;
  std::string docker = docker_tar({{"l1", gzip("x")}}, JsonValue::array());
  // Both documents: the index names nothing complete, the Docker manifest is good.
  std::string both = docker.substr(0, docker.size() - 1024) +
                     TarWriter().file("index.json", R"({"manifests":[{"digest":"sha256:00"}]})").finish();
  // Dropping the last 1024 bytes, the two zero blocks that end a tar, lets a second tar holding
  // index.json follow, so the archive has both layouts. The index's digest has no member, and the
  // reader falls back to the Docker manifest.
  auto saved = image::read_archive(f.write(both), f.work());
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->media_type, image::kDockerManifest);

  // When both fail, the index's error is the one reported.
  std::string neither = TarWriter()
                            .file("index.json", "{}")
                            .file("manifest.json", "[]")
                            .finish();
  // Both layouts fail here, and the index's error is the one reported.
  EXPECT_EQ(image::read_archive(f.write(neither), f.work()).error().message, "index.json lists no image.");

  // An index whose image fails after its first layer was compressed leaves the layer file's
  // name free for the Docker reader.
  Fixture g;
  std::string config = R"({"os":"linux"})";
  std::string manifest = R"({"config":{"digest":")" + digest_of(config) + R"("},"layers":[{"digest":")" +
                         digest_of("raw") + R"("},{"digest":"sha256:)" + std::string(64, '0') + R"("}]})";
  std::string half = TarWriter()
                         .file("index.json", R"({"manifests":[{"digest":")" + digest_of(manifest) + R"("}]})")
                         .file("blobs/sha256/" + sha_hex(manifest), manifest)
                         .file("blobs/sha256/" + sha_hex(config), config)
                         .file("blobs/sha256/" + sha_hex("raw"), "raw")
                         .file("manifest.json", R"([{"Config":"c.json","Layers":["l.tar"]}])")
                         .file("c.json", config)
                         .file("l.tar", "raw")
                         .finish();
  auto docker_read = image::read_archive(g.write(half), g.work());
  ASSERT_TRUE(docker_read) << docker_read.error().message;
  EXPECT_EQ(docker_read->media_type, image::kDockerManifest);
  EXPECT_EQ(std::get<image::InFile>(docker_read->layers.at(0).source).path, g.dir / "layer-0.tar.gz");
}

}  // namespace
}  // namespace skiv::test
