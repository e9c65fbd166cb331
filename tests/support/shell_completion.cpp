/*
 * Runs a completion script inside a real shell and parses what the harness scripts print.
 * complete_in builds the shell's command line: bash, zsh and fish get a harness script, the script
 * file and the lines as arguments, while elvish runs under a zsh pseudo-terminal helper and gets
 * the script and lines through environment variables. Each run has a fresh temporary home. The
 * parser reads stdout, where a "== line" header opens the candidate list for that line and each
 * following word, optionally tab-separated from a shell-specific description, adds a Candidate.
 * words() drops the descriptions.
 */
#include "support/shell_completion.hpp"

#include <filesystem>
#include <sstream>

#include "env.hpp"
#include "support/sandbox.hpp"

namespace skiv::test {
namespace {

std::string harness(const std::string& name) {
  // SKIV_SOURCE_DIR is a build-time path to the source tree, where the harness scripts live.
  return std::string(SKIV_SOURCE_DIR) + "/tests/support/completion/" + name;
}

// Beside the program in the build tree: kept between runs, gone with the build.
std::string cache_dir() { return std::filesystem::path(SKIV_BIN).parent_path().string(); }

// zsh lists a match as "name  -- description" (names of one description share a line).
std::string zsh_description(const std::string& listing) {
  // For example, "issue  -- Manage issues" gives "Manage issues"; without the separator the
  // description is empty.
  auto at = listing.find(" -- ");
  if (at == std::string::npos) return "";
  return listing.substr(at + 4);
}

// elvish's display is the name, spaces, then the description, printed as styled text.
std::string elvish_description(const std::string& word, const std::string& styled) {
  std::string display;
  for (size_t i = 0; i < styled.size(); ++i) {
    // Skips each escape sequence from ESC [ up to its final 'm', and the loop's ++i steps past the
    // 'm'. For example, "\x1b[1missue\x1b[m  Manage" becomes "issue  Manage". An unterminated
    // sequence drops the rest of the text.
    if (styled[i] == '\x1b' && i + 1 < styled.size() && styled[i + 1] == '[') {
      i = styled.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    display += styled[i];
  }
  // When the display does not start with the word, the whole display is returned as the
  // description.
  if (display.rfind(word, 0) != 0) return display;
  auto rest = display.substr(word.size());
  // "issue   Manage" with word "issue" gives "Manage"; only spaces after the word give "".
  auto start = rest.find_first_not_of(' ');
  return start == std::string::npos ? "" : rest.substr(start);
}

}  // namespace

Completion complete_in(const std::string& shell, const std::string& script_file,
                       const std::vector<std::string>& lines,
                       const std::map<std::string, std::string>& extra_env) {
  // A new TempDir for each call, so no shell history or configuration carries over between runs.
  TempDir home;
  std::map<std::string, std::string> env{{"HOME", home.path()},
                                         {"PATH", env::get("PATH").value_or("/usr/bin:/bin")},
                                         {"TERM", "xterm"},
                                         {"LANG", "C.UTF-8"},
                                         {"XDG_CONFIG_HOME", home / "xdg"},
                                         {"XDG_DATA_HOME", home / "data"},
                                         {"XDG_RUNTIME_DIR", home.path()},
                                         {"SKIV_TEST_CACHE", cache_dir()}};
  for (const auto& [name, value] : extra_env) env[name] = value;
  std::vector<std::string> argv;
  if (shell == "bash") {
    argv = {"bash", "--norc", "--noprofile", harness("complete.bash"), script_file};
  } else if (shell == "zsh") {
    argv = {"zsh", "-f", harness("complete.zsh"), script_file};
  } else if (shell == "fish") {
    argv = {"fish", "--no-config", harness("complete.fish"), script_file};
  } else if (shell == "elvish") {
    std::string joined;
    // The lines are joined with newlines because elvish gets them all through one variable.
    for (const auto& line : lines) joined += (joined.empty() ? "" : "\n") + line;
    env["SKIV_TEST_SCRIPT"] = script_file;
    env["SKIV_TEST_LINES"] = joined;
    // Its own history daemon, which ends with the shell, rather than the user's.
    argv = {"zsh",  "-f",  harness("in_pty.zsh"), "<DONE>",    "elvish",
            "-rc",  harness("complete.elv"),      "-sock",     home / "elvish.sock",
            "-db",  home / "elvish.db"};
  }
  // The other shells get each line as its own trailing argument.
  if (shell != "elvish") argv.insert(argv.end(), lines.begin(), lines.end());

  auto run = run_program(argv, env);
  Completion completion{.status = run.status, .out = run.out, .err = run.err};
  std::istringstream in(run.out);
  std::string text;
  std::vector<Candidate>* current = nullptr;
  while (std::getline(in, text)) {
    // Output through a pseudo-terminal ends lines with "\r\n", so the '\r' is dropped before
    // headers and words are compared.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.starts_with("== ")) {
      // operator[] creates the entry, so a line with no candidates still appears with an empty
      // list, and a repeated header appends to the same list.
      current = &completion.offers[text.substr(3)];
      continue;
    }
    // Text printed before the first header is ignored.
    if (current == nullptr || text.empty() || text == "<DONE>") continue;
    auto tab = text.find('\t');
    // Without a tab, substr takes the whole line as the word and the description stays empty.
    Candidate candidate{text.substr(0, tab), ""};
    if (tab != std::string::npos) {
      auto rest = text.substr(tab + 1);
      candidate.description = shell == "zsh"      ? zsh_description(rest)
                              : shell == "elvish" ? elvish_description(candidate.word, rest)
                                                  : rest;
    }
    current->push_back(std::move(candidate));
  }
  // The elvish harness can report a failure only in its output, so that marker overrides the
  // shell's status.
  if (shell == "elvish" && run.out.find("<FAILED>") != std::string::npos) completion.status = 3;
  return completion;
}

std::vector<std::string> words(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  for (const auto& candidate : candidates) out.push_back(candidate.word);
  return out;
}

}  // namespace skiv::test
