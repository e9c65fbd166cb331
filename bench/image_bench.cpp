// Reading hostile OCI archives whose index names one nested index 2,000 times (about 300 KB
// each): a link back to index.json itself, or the head of a chain of 16 indexes; and one whose
// nested index names 40 digests, each a link to one 32 MiB member. All are refused ("No image
// in the saved index has all its layers saved."). Each nested member is read and judged once a
// run, so a read takes milliseconds; judged again for every entry, the first two archives took
// 96-112 s of CPU.
//
//   build-asan/bench/image_bench
#include <benchmark/benchmark.h>

#include <string>

#include "image/image.hpp"
#include "support/sandbox.hpp"
#include "support/tar_writer.hpp"

namespace {

using skiv::JsonValue;
using skiv::test::digest_of;
using skiv::test::TarWriter;

constexpr int kEntries = 2000;

JsonValue fanned_out(const std::string& digest) {
  JsonValue list = JsonValue::array();
  for (int i = 0; i < kEntries; ++i) {
    list.push_back(
        {{"mediaType", skiv::image::kOciIndex}, {"digest", digest}, {"size", 90000 + i}});
  }
  return JsonValue{{"schemaVersion", 2}, {"manifests", list}};
}

std::string looped_archive() {
  const std::string hex(64, 'b');
  return TarWriter()
      .file("index.json", fanned_out("sha256:" + hex).dump())
      .hard_link("blobs/sha256/" + hex, "index.json")
      .finish();
}

std::string chained_archive() {
  TarWriter tar;
  auto add = [&tar](const std::string& bytes) {
    std::string digest = digest_of(bytes);
    tar.file("blobs/sha256/" + digest.substr(7), bytes);
    return digest;
  };
  // A manifest whose config is missing, below 16 indexes.
  std::string next =
      add(R"({"config":{"digest":"sha256:)" + std::string(64, '0') + R"("},"layers":[]})");
  for (int i = 0; i < 16; ++i) {
    next = add(JsonValue{{"manifests", {{{"mediaType", skiv::image::kOciIndex}, {"digest", next}}}}}
                   .dump());
  }
  std::string fanned = add(fanned_out(next).dump());
  tar.file("index.json", JsonValue{{"manifests", {{{"digest", fanned}}}}}.dump());
  return tar.finish();
}

void read_refused(benchmark::State& state, const std::string& bytes) {
  skiv::test::TempDir dir;
  std::string path = dir / "img.tar";
  skiv::test::write_file(path, bytes);
  skiv::image::WorkDir work(dir.path());
  for (auto _ : state) {
    auto saved = skiv::image::read_archive(path, work);
    if (saved) state.SkipWithError("the archive was read as an image");
    benchmark::DoNotOptimize(saved);
  }
  state.counters["archive_bytes"] = static_cast<double>(bytes.size());
}

void BM_IndexNamingItself(benchmark::State& state) { read_refused(state, looped_archive()); }
BENCHMARK(BM_IndexNamingItself)->Unit(benchmark::kMillisecond);

void BM_IndexNamingAChainOfIndexes(benchmark::State& state) {
  read_refused(state, chained_archive());
}
BENCHMARK(BM_IndexNamingAChainOfIndexes)->Unit(benchmark::kMillisecond);

// 40 digests, each a hard link to one 32 MiB manifest whose config is missing.
std::string linked_archive() {
  TarWriter tar;
  std::string padding(32 << 20, ' ');
  tar.file("shared.json", R"({"config":{"digest":"sha256:)" + std::string(64, '0') +
                              R"("},"layers":[])" + padding + "}");
  JsonValue list = JsonValue::array();
  for (int i = 0; i < 40; ++i) {
    std::string hex = digest_of(std::to_string(i)).substr(7);
    tar.hard_link("blobs/sha256/" + hex, "shared.json");
    list.push_back({{"mediaType", skiv::image::kOciManifest}, {"digest", "sha256:" + hex}});
  }
  std::string fanned = JsonValue{{"manifests", list}}.dump();
  std::string digest = digest_of(fanned);
  tar.file("blobs/sha256/" + digest.substr(7), fanned);
  tar.file("index.json", JsonValue{{"manifests", {{{"digest", digest}}}}}.dump());
  return tar.finish();
}

void BM_DigestsLinkedToOneMember(benchmark::State& state) { read_refused(state, linked_archive()); }
BENCHMARK(BM_DigestsLinkedToOneMember)->Unit(benchmark::kMillisecond);

}  // namespace
