// Pagination: the Link header and the cursor and page rules of an answer. A next page named
// by the Link header is an address from the header; one named by the answer keeps the path
// and sets only its cursor or a page number that moved on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "client.hpp"
#include "commands/api.hpp"
#include "fuzz.hpp"
#include "json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string link = input.ConsumeRandomLengthString(256);
  std::string cursor = input.ConsumeRandomLengthString(16);
  std::string body = input.ConsumeRemainingBytesAsString();
  auto value = skiv::JsonValue::parse(body, nullptr, false);
  if (value.is_discarded()) value = nullptr;

  const std::string path = "/repos/o/n/issues";
  const skiv::TextPairs query = {{"per_page", "100"}, {"cursor", cursor}};
  skiv::Response response{.status = 200, .headers = {{"Link", link}}, .body = body};
  auto next = skiv::commands::api::next_page(response, value, path, query);
  if (!next) return 0;
  if (next->query.empty()) {
    // From the Link header: the address it names, taken from the header's own text.
    FUZZ_CHECK(link.find(next->path) != std::string::npos);
    return 0;
  }
  FUZZ_CHECK(next->path == path);
  const auto& [name, text] = next->query.back();
  FUZZ_CHECK(name == "cursor" || name == "page");
  FUZZ_CHECK(!text.empty());
  if (name == "page") FUZZ_CHECK(text != "0" && text.find_first_not_of("0123456789") == std::string::npos);
  auto page_items = skiv::commands::api::page_items(value);
  FUZZ_CHECK(page_items.size() <= 1 + body.size());
  return 0;
}
