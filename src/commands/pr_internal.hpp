// What the files of `skiv pr` share among themselves: the repository an arm works on, the arms
// themselves and the writers of notices. Not for other commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "client.hpp"
#include "context.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"
#include "output.hpp"
#include "request.hpp"

namespace skiv::commands::pr {

// The repository an arm works on, with its client and the run context.
struct Target {
  const Context& ctx;
  const Repo& repo;
  const Client& client;

  // "{site}/{owner}/{name}/pull/{number}"
  std::string page(std::uint64_t number) const;
  // "{owner}/{name}#{number}", as messages name a pull request.
  std::string reference(std::uint64_t number) const;
  // The operation with `owner`, `name` and `number` set.
  Request request(std::string_view operation, std::uint64_t number) const;
  // The pull request the optional number means (number_or_current).
  Result<std::uint64_t> choose(std::optional<std::uint64_t> number) const;
};

Status list(const Target& t, const cli::PrListArgs& args);
Status view(const Target& t, const cli::PrViewArgs& args);
Status create(const Target& t, const cli::PrCreateArgs& args);
Status checkout(const Target& t, const cli::PrCheckoutArgs& args);
Status diff(const Target& t, const cli::PrDiffArgs& args);
Status review(const Target& t, const cli::PrReviewArgs& args);
Status merge(const Target& t, const cli::PrMergeArgs& args);
Status ready(const Target& t, const cli::PrReadyArgs& args);
Status close_or_reopen(const Context& ctx, const cli::PrSelect& args, bool close);

using output::for_stderr;
using output::notice;

// "✓" in green (when colour is on).
std::string check_mark(const Context& ctx);

}  // namespace skiv::commands::pr
