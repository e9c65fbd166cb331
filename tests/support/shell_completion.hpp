// Completion scripts tried in the real shells: a script file is loaded into bash, zsh, fish or
// elvish, and each line (the text before the cursor) is completed as that shell would.
//
//   auto offers = complete_in("zsh", script_file, {"skiv is", "skiv issue list --state "});
//   EXPECT_THAT(words(offers.at("skiv is")), Contains("issue"));
//
// bash: COMP_WORDS split as readline splits, then the registered function; zsh: an interactive
// zsh on a pseudo-terminal (zpty) whose compadd reports every match it adds; fish:
// `complete -C`; elvish: an interactive elvish (on a pseudo-terminal, where its editor exists)
// calls the registered arg-completer and keeps what its prefix matcher keeps.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace skiv::test {

struct Candidate {
  std::string word;
  std::string description;  // empty where the shell shows none
  bool operator==(const Candidate&) const = default;
};

struct Completion {
  int status = -1;  // the shell's; 0 when the script loaded and every line was completed
  std::string out;  // everything the harness printed, for failure messages
  std::string err;
  std::map<std::string, std::vector<Candidate>> offers;  // line -> candidates
};

// `shell` is "bash", "zsh", "fish" or "elvish"; `extra_env` is added to the shell's environment.
Completion complete_in(const std::string& shell, const std::string& script_file,
                       const std::vector<std::string>& lines,
                       const std::map<std::string, std::string>& extra_env = {});

std::vector<std::string> words(const std::vector<Candidate>& candidates);

}  // namespace skiv::test
