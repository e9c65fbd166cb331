#include "browser.hpp"

#include "env.hpp"
#include "process.hpp"
#include "textutil.hpp"

namespace skiv::browser {
namespace {

std::optional<std::string> text_variable(std::string_view name) {
  auto value = env::get(name);
  if (value && textutil::is_utf8(*value)) return value;
  return std::nullopt;
}

}  // namespace

bool open(const std::string& url) {
  auto command = text_variable("SKIV_BROWSER");
  if (!command) command = text_variable("BROWSER");
  // A browser named by the user is one program name, never split or handed to a shell.
  // xdg-open's own complaints (no handler found) are not ours to show.
  auto env = process::environment_without_token();
  auto outcome =
      command && !command->empty()
          ? process::run({*command, url}, {.output = process::Output::inherit, .env = env})
          : process::run({"xdg-open", url}, {.output = process::Output::inherit_quiet, .env = env});
  return outcome && outcome->ok();
}

}  // namespace skiv::browser
