// The command lines of `alias`, `completion` and `push`.
#include "chunk.hpp"
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"
#include "textutil.hpp"

namespace skiv::cli {
namespace {

// The value check of --chunk-size: a size, then its bounds.
std::expected<std::uint64_t, ValueError> parse_chunk_size(std::string_view text) {
  // Text that is not UTF-8 is turned away first, as invalid_utf8 with an empty message, so
  // chunk::parse_size only ever reads valid UTF-8.
  if (!textutil::is_utf8(text)) {
    return std::unexpected(ValueError{ValueError::Kind::invalid_utf8, ""});
  }
  auto bytes = chunk::parse_size(text);
  // check_size runs only on a parsed size; a parse failure skips it, and either stage's error
  // message reaches the ValueError below unchanged, as a validation error.
  if (bytes) bytes = chunk::check_size(*bytes);
  if (!bytes) return std::unexpected(ValueError{ValueError::Kind::validation, bytes.error()});
  return *bytes;
}

}  // namespace

// Two positionals in order: NAME, then EXPANSION; an expansion starting with ! goes through the
// shell, per the set command's help.
void AliasSetArgs::define(Def<AliasSetArgs>& d) {
  d.positional(&AliasSetArgs::name, "name").value_name("NAME").required();
  d.positional(&AliasSetArgs::expansion, "expansion")
      .value_name("EXPANSION")
      .required()
      .help("What it expands to. $1, $2... take the arguments after it");
}

void AliasDeleteArgs::define(Def<AliasDeleteArgs>& d) {
  d.positional(&AliasDeleteArgs::name, "name").value_name("NAME").required();
}

// `alias list` is a bare node with no argument record, while set and delete each parse their own.
CommandNode alias_command(const TopCommand& top) {
  return group(
      top.name, top.about,
      nodes(command<AliasSetArgs>("set",
                                  "Make an alias: skiv alias set co 'pr checkout'. Start it "
                                  "with ! to run it through the shell"),
            node("list", "List aliases"), command<AliasDeleteArgs>("delete", "Delete an alias")));
}

void CompletionArgs::define(Def<CompletionArgs>& d) {
  d.positional(&CompletionArgs::shell, "shell").value_name("SHELL").required();
}

CommandNode completion_command(const TopCommand& top) {
  return command<CompletionArgs>(top.name, top.about);
}

void PushArgs::define(Def<PushArgs>& d) {
  d.positional(&PushArgs::image, "image")
      .value_name("IMAGE")
      .help("The local image, [REGISTRY/]NAME[:TAG]");
  d.option(&PushArgs::target, "target")
      .long_name("as")
      .value_name("ADDRESS")
      .help("Where to push, when the image's own name is not an address on " SKIV_DEFAULT_HOST
            ". The tag defaults to latest");
  // Values go through parse_chunk_size; the default is written in the same size text, inside the
  // 5MB to 95MB range the help gives.
  d.option(&PushArgs::chunk_size, "chunk_size")
      .value_name("SIZE")
      .check(parse_chunk_size)
      .default_value("90MB")
      .help("How much of a layer each request carries: 5MB to 95MB");
  d.option(&PushArgs::token_stdin, "token_stdin").help("Read the skiv token from stdin");
  // Declared as conflicting with the image positional, so a tarball and an image name are not
  // taken together.
  d.option(&PushArgs::archive, "archive")
      .value_name("FILE")
      .conflicts_with("image")
      .help("Push a tarball `docker save` wrote, instead of asking docker for the image");
}

// The after-help gives the token's sources in the order they are tried, and the first one found
// wins.
CommandNode push_command(const TopCommand& top) {
  return command<PushArgs>(top.name, top.about)
      .after_help(
          "The token is the first of: --token-stdin, SKIV_TOKEN, the account `skiv auth "
          "login`\n"
          "signed in for the registry's host, or what `docker login " SKIV_DEFAULT_HOST
          "` stored.");
}

}  // namespace skiv::cli
