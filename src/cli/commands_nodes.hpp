// Building the subcommand lists of the command definitions (src/cli/commands_*.cpp): each node
// is moved into place, never copied, since the tree is built on every run.
//
//   return group("alias", "Shortcuts for commands you type often",
//                nodes(command<AliasSetArgs>("set", "..."), node("list", "List aliases")));
#pragma once

#include <utility>
#include <vector>

#include "cli/record.hpp"

namespace skiv::cli {

template <class... Nodes>
std::vector<CommandNode> nodes(Nodes&&... built) {
  std::vector<CommandNode> out;
  out.reserve(sizeof...(built));
  (out.push_back(std::move(built).build()), ...);
  return out;
}

}  // namespace skiv::cli
