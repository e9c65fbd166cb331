// The argument records that several commands include, each spelled and explained once.
#include "cli/records.hpp"

namespace skiv::cli {

// Two ways to give the text: --body inline, or -F with a file name or - for stdin.
void BodyArgs::define(Def<BodyArgs>& d) {
  d.option(&BodyArgs::body, "body").short_name('b').value_name("BODY").help("The text. Markdown");
  d.option(&BodyArgs::body_file, "body_file")
      .short_name('F')
      .value_name("FILE")
      .help("Read the text from a file, or - for stdin");
}

// NUMBER is optional; its help means the current branch's pull request when it is left out.
void PrSelect::define(Def<PrSelect>& d) {
  d.positional(&PrSelect::number, "number")
      .value_name("NUMBER")
      .help("The number; the current branch's when left out");
}

// --user picks among several accounts signed in on one host.
void AccountArgs::define(Def<AccountArgs>& d) {
  d.option(&AccountArgs::user, "user")
      .short_name('u')
      .value_name("USER")
      .help("The account, when more than one is signed in on the host");
}

// Includes BodyArgs, so comment commands take -b and -F with the same spelling and help as
// elsewhere.
void CommentArgs::define(Def<CommentArgs>& d) {
  d.positional(&CommentArgs::number, "number")
      .value_name("NUMBER")
      .help("The number; for a pull request, the current branch's when left out");
  d.include(&CommentArgs::body_args);
}

// --workspace moves the scope from the repository to a workspace; --env narrows it to one
// environment's value.
void SecretScope::define(Def<SecretScope>& d) {
  d.option(&SecretScope::workspace, "workspace")
      .short_name('w')
      .value_name("WORKSPACE")
      .help("A workspace's secrets instead of the repository's");
  d.option(&SecretScope::env, "env")
      .short_name('e')
      .value_name("ENVIRONMENT")
      .help("Only the value for this environment (production, preview...)");
}

}  // namespace skiv::cli
