// What the `pr` end-to-end tests share: a stub service, a fresh home, and on demand a real
// working copy whose remote "origin" (skiv.dev:octo/tools.git) is a real bare repository. git
// reaches it through a stand-in ssh that runs git's own upload-pack and receive-pack on the
// bare repository, so fetches and pushes really happen while the remote's address still names
// the repository octo/tools, as a remote of a real clone would.
//
//   PrWorld w;
//   w.make_clone();
//   w.stub.on("GET", kPulls + "/7", {200, R"({"pull": {"number": 7, "branch": "feature"}})"});
//   auto r = w.skiv_here({"pr", "checkout", "7"});
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/scoped.hpp"
#include "support/stub_server.hpp"

namespace skiv::test {

inline const std::string kRepoPath = "/repos/octo/tools";
inline const std::string kPulls = "/repos/octo/tools/pulls";
inline const std::string kSite = std::string("https://") + SKIV_DEFAULT_HOST;

struct PrWorld {
  StubServer stub;
  Sandbox box;
  std::set<std::string> branches;

  std::string work() const { return box.path("work"); }
  std::string bare() const { return box.path("remote/octo/tools.git"); }

  std::map<std::string, std::string> env() const {
    return {{"SKIV_TOKEN", "tok-123"},
            {"SKIV_API_URL", stub.url()},
            {"GIT_SSH_COMMAND", box.path("ssh")},
            {"GIT_SSH_VARIANT", "simple"},
            {"GIT_AUTHOR_NAME", "Test"},
            {"GIT_AUTHOR_EMAIL", "test@example.com"},
            {"GIT_COMMITTER_NAME", "Test"},
            {"GIT_COMMITTER_EMAIL", "test@example.com"}};
  }

  // skiv with --repo octo/tools, in the home directory (no git repository there).
  RunResult skiv(std::vector<std::string> args,
                 const std::optional<std::string>& stdin_text = std::nullopt) const {
    args.insert(args.begin(), {"--repo", "octo/tools"});
    return box.run(args, env(), stdin_text);
  }

  // skiv inside the working copy, the repository taken from its remote.
  RunResult skiv_here(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& extra = {},
                      const std::optional<std::string>& stdin_text = std::nullopt) {
    box.cwd = work();
    auto all = env();
    for (const auto& [k, v] : extra) all[k] = v;
    auto r = box.run(args, all, stdin_text);
    box.cwd.clear();
    return r;
  }

  // The bare remote (with main), the stand-in ssh, and the working copy cloned from it.
  void make_clone() {
    std::filesystem::create_directories(box.path("remote/octo"));
    write_script(box.path("ssh"), "shift_host=\"$1\"; shift\ncd '" + box.path("remote") +
                                      "' && exec sh -c \"$*\"\n");
    make_repo(box.path("seed"));
    git(box.path("remote/octo"), {"init", "-q", "--bare", "-b", "main", "tools.git"});
    git(box.path("seed"), {"push", "-q", bare(), "main"});
    git(box.home(), {"clone", "-q", bare(), work()});
    git(work(),
        {"remote", "set-url", "origin", std::string(SKIV_DEFAULT_HOST) + ":octo/tools.git"});
  }

  // A commit on `branch` of the bare remote (made from main the first time), made in the seed
  // repository, which holds every branch the tests push: a file with a text.
  void commit_on_remote(const std::string& branch, const std::string& file,
                        const std::string& text) {
    const std::string seed = box.path("seed");
    if (branches.insert(branch).second && branch != "main") {
      git(seed, {"checkout", "-q", "-b", branch, "main"});
    } else {
      git(seed, {"checkout", "-q", branch});
    }
    write_file(seed + "/" + file, text);
    git(seed, {"add", file});
    git(seed, {"commit", "-q", "-m", "Change " + file});
    git(seed, {"push", "-q", bare(), "+" + branch});
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

}  // namespace skiv::test
