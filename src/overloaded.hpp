// One visitor from several lambdas, for std::visit over a command's subcommands.
//
//   std::visit(Overloaded{[](Sub<"list", ListArgs>& c) { ... }, [](Sub<"view", ViewArgs>& c) { ... }},
//              command);
#pragma once

namespace skiv {

template <class... Arms>
struct Overloaded : Arms... {
  using Arms::operator()...;
};

}  // namespace skiv
