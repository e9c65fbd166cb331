// Host addresses, `--repo` values and git remote addresses. A host address that is accepted
// is a clean host name that reads back as itself; a repository has a host, an owner and a
// name, none empty and none holding a "/" (a repository's host is checked again as an
// address when a client is made for it).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz.hpp"
#include "git.hpp"
#include "hosts.hpp"

namespace {

void check_host(std::string_view host) {
  FUZZ_CHECK(!host.empty());
  for (char c : host) FUZZ_CHECK(static_cast<unsigned char>(c) > ' ' && c != 0x7f && c != '/');
}

void check_repo(const skiv::Repo& repo) {
  for (std::string_view part : {std::string_view(repo.host), std::string_view(repo.owner), std::string_view(repo.name)}) {
    FUZZ_CHECK(!part.empty());
    FUZZ_CHECK(part.find('/') == std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto address = skiv::hosts::parse_address(text)) {
    check_host(address->name);
    FUZZ_CHECK(address->site.ends_with("://" + address->name));
    // The name reads back as itself.
    auto again = skiv::hosts::parse_address(address->site);
    FUZZ_CHECK(again.has_value() && again->name == address->name && again->site == address->site);
  }
  if (auto repo = skiv::Repo::parse(text, "skiv.dev")) check_repo(*repo);
  if (auto repo = skiv::git::parse_remote_url(text)) check_repo(*repo);
  return 0;
}
