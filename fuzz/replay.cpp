// Runs one fuzz target once over every input of its corpus folders, in name order, as libFuzzer
// would replay them but without mutating anything: a finding is a sanitizer report or a broken
// invariant (both abort), which fails the test that ran it.
//   fuzz_replay json_fuzz fuzz/corpus/json_fuzz
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "replay.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay TARGET DIR...\n");
    return 2;
  }
  std::string_view name = argv[1];
  const auto targets = skiv::fuzz::replay_targets();
  auto target = std::find_if(targets.begin(), targets.end(),
                             [&](const auto& t) { return name == t.name; });
  if (target == targets.end()) {
    std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[1]);
    return 2;
  }
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(argv[i], error)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    if (error) {
      std::fprintf(stderr, "fuzz_replay: cannot read %s: %s\n", argv[i], error.message().c_str());
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "fuzz_replay: the corpus of %s is empty\n", argv[1]);
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  if (target->initialize != nullptr) target->initialize(&argc, &argv);
  for (const auto& path : inputs) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (!file.good() && !file.eof()) {
      std::fprintf(stderr, "fuzz_replay: cannot read %s\n", path.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s: %s\n", argv[1], path.filename().c_str());
    // Each input in a heap block of its exact size, as libFuzzer hands it over, so that a read
    // one byte past the end is caught (a vector's spare capacity would hide it).
    auto exact = std::make_unique_for_overwrite<unsigned char[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    target->run(exact.get(), bytes.size());
  }
  std::fprintf(stderr, "%s: %zu inputs replayed\n", argv[1], inputs.size());
  return 0;
}
