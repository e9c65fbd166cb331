// The `push` command: a local image (through `docker save`) or a saved archive uploaded to a
// container registry in chunks. `resolve_target` settles the plan before anything touches
// docker, the disk or the network (its errors are usage errors); `run` carries it out:
// credential, private work directory, archive, layers, sign-in, blobs, manifest.
//
//   SKIV_TRY_ASSIGN(auto plan, commands::push::resolve_target(args));   // exit 2 on error
//   return commands::push::run(plan);                                    // exit 1 on error
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/records.hpp"
#include "error.hpp"

namespace skiv::commands::push {

struct PushTarget {
  std::string registry;  // as typed, with its port
  std::string name;
  std::string tag;
  std::string display() const { return registry + "/" + name + ":" + tag; }
};

struct PushPlan {
  PushTarget target;
  std::optional<std::string> image;
  std::optional<std::string> archive;
  std::uint64_t chunk_size = 0;
  bool token_stdin = false;
};

struct NoRegistry {};
// A target, no registry named, or the error text.
using ParsedAddress = std::variant<PushTarget, NoRegistry, std::string>;
ParsedAddress parse_image_address(std::string_view text);

bool valid_tag_chars(std::string_view tag);

// Errors are of kind usage (exit status 2).
Result<PushPlan> resolve_target(const cli::PushArgs& args);

// Errors are of kind failed (exit status 1).
Status run(const PushPlan& plan);

}  // namespace skiv::commands::push
