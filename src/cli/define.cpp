/*
 * Lookups by name over the parsed values and the command tree. Each is a linear scan that returns
 * the first match in insertion order. On no match, the find functions return null and take returns
 * an empty list.
 */
#include "cli/define.hpp"

namespace skiv::cli {

std::vector<Value>* Matches::find(std::string_view id) {
  for (auto& [key, list] : values) {
    if (key == id) return &list;
  }
  return nullptr;
}

const std::vector<Value>* Matches::find(std::string_view id) const {
  for (auto& [key, list] : values) {
    if (key == id) return &list;
  }
  return nullptr;
}

std::vector<Value> Matches::take(std::string_view id) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it->first == id) {
      std::vector<Value> out = std::move(it->second);
      // The pair is erased, so after a take, find on the same id returns null and a second take
      // returns empty.
      values.erase(it);
      return out;
    }
  }
  return {};
}

const CommandNode* CommandNode::find_subcommand(std::string_view wanted) const {
  for (auto& sub : subcommands) {
    if (sub.name == wanted) return &sub;
  }
  return nullptr;
}

const Arg* CommandNode::find_arg(std::string_view id) const {
  for (auto& arg : args) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

}  // namespace skiv::cli
