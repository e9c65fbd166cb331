#include "commands/repo.hpp"

#include "json.hpp"
#include "request.hpp"

namespace skiv::commands::repo {

Result<std::string> repo_default_branch(const Client& client, const Repo& repo) {
  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "get_repo").repo(repo)));
  if (const std::string* branch = json::text_member(answer, "default_branch")) return *branch;
  return fail(repo.fmt() + " has no default branch yet.");
}

}  // namespace skiv::commands::repo
