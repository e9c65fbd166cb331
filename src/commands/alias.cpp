/*
 * Adds, lists and deletes entries of the configuration's alias map. `set` refuses a name that is
 * already a built-in command, and unless the expansion starts with '!' it requires the expansion's
 * first word to be a built-in command or an existing alias. Changes are made inside the callback
 * given to Config::update, and `run` picks set, delete or, for anything else, list.
 */
#include "commands/alias.hpp"

#include <cstdio>

#include "../alias.hpp"  // expansion and the built-in test (this directory has its own alias.hpp)
#include "config.hpp"
#include "output.hpp"

namespace skiv::commands::alias {
namespace {

using output::for_stderr;
using output::notice;

Status set(const cli::AliasSetArgs& args) {
  if (skiv::alias::is_builtin_command(args.name)) {
    return usage("`" + args.name + "` is already a skiv command.");
  }
  bool replaced = false;
  // The check reads the configuration handed to the update callback, the same one the new entry is
  // stored into.
  SKIV_TRY(Config::update([&](Config& config) -> Status {
    if (!args.expansion.starts_with('!')) {
      SKIV_TRY_ASSIGN(auto words, skiv::alias::split_words(args.expansion));
      if (words.empty() || (!skiv::alias::is_builtin_command(words.front()) &&
                            !config.aliases.contains(words.front()))) {
        return usage("`" + args.expansion +
                     "` does not start with a skiv command. Start it with ! to run it in the "
                     "shell.");
      }
    }
    // Recorded before the assignment so the notice can say Changed rather than Added.
    replaced = config.aliases.contains(args.name);
    config.aliases[args.name] = args.expansion;
    return {};
  }));
  notice(for_stderr(std::string("✓ ") + (replaced ? "Changed:" : "Added:") + " " + args.name +
                    " now runs `skiv " + args.expansion + "`.\n"));
  return {};
}

Status list() {
  SKIV_TRY_ASSIGN(Config config, Config::load());
  if (config.aliases.empty()) {
    notice("No aliases. Add one: skiv alias set co 'pr checkout'\n");
    return {};
  }
  std::string lines;
  // One line per alias in the map's iteration order, sanitised with default output settings before
  // writing.
  for (auto& [name, expansion] : config.aliases) lines += name + ": " + expansion + "\n";
  return output::write_stdout(
      output::safe(OutputSettings::make(std::nullopt, std::nullopt), lines));
}

Status remove(const cli::AliasDeleteArgs& args) {
  SKIV_TRY(Config::update([&](Config& config) -> Status {
    // erase returns 0 when the name is absent; the failure ends the update without storing
    // anything.
    if (config.aliases.erase(args.name) == 0) return fail("No alias " + args.name + ".");
    return {};
  }));
  notice(for_stderr("✓ Deleted the alias " + args.name + ".\n"));
  return {};
}

}  // namespace

Status run(const cli::AliasCommand& command) {
  if (auto* s = std::get_if<cli::Sub<"set", cli::AliasSetArgs>>(&command)) return set(s->args);
  if (auto* d = std::get_if<cli::Sub<"delete", cli::AliasDeleteArgs>>(&command)) return remove(d->args);
  // Any command that is neither set nor delete lists the aliases.
  return list();
}

}  // namespace skiv::commands::alias
