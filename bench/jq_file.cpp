// Runs one --jq filter on a JSON file through the program's own path (read, parse, the
// filter, the printer), for comparing whole processes with `jq` on the same file:
//   hyperfine 'build/bench/jq_file .[].title answer.json' "jq -r '.[].title' answer.json"
#include <filesystem>
#include <fstream>
#include <iostream>

#include "output.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: jq_file FILTER FILE\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::string text(std::filesystem::file_size(argv[2]), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  auto value = skiv::JsonValue::parse(text, nullptr, false);
  if (value.is_discarded()) return 1;
  skiv::OutputSettings settings{.jq = std::string(argv[1])};
  auto status = skiv::output::print_json(settings, value);
  if (!status) std::cerr << status.error().message << "\n";
  return status ? 0 : 1;
}
