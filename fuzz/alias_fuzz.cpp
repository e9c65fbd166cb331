// Alias words: splitting like a shell, filling placeholders, and the script of a shell alias.
// Arguments given to a shell alias stay data: each is one positional parameter, never script.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "alias.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string expansion = input.ConsumeRandomLengthString(512);
  std::vector<std::string> rest;
  while (input.remaining_bytes() > 0 && rest.size() < 16) rest.push_back(input.ConsumeRandomLengthString(64));

  if (auto words = skiv::alias::split_words(expansion)) {
    // A word never holds more than the expansion did.
    std::size_t total = 0;
    for (const auto& word : *words) total += word.size();
    FUZZ_CHECK(total <= expansion.size());
    auto filled = skiv::alias::fill_placeholders(*words, rest);
    FUZZ_CHECK(filled.size() >= words->size());
  }
  auto shell = skiv::alias::shell_command(expansion, rest);
  FUZZ_CHECK(shell.args.size() == rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) FUZZ_CHECK(shell.args[i] == rest[i]);
  // With no placeholder, every argument is appended quoted, and reading the appended words
  // back as a shell would gives the arguments unchanged: none can end its quote and add code.
  if (expansion.find('$') == std::string::npos) {
    FUZZ_CHECK(shell.script.starts_with(expansion));
    auto appended = skiv::alias::split_words(std::string_view(shell.script).substr(expansion.size()));
    FUZZ_CHECK(appended.has_value());
    FUZZ_CHECK(*appended == rest);
  }
  return 0;
}
