// `skiv auth` itself, `auth login` (device code or a token on stdin), the storing of a sign-in,
// and the writer of git's credential-helper settings.
#include "commands/auth.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <variant>

#include "browser.hpp"
#include "client.hpp"
#include "commands/auth_internal.hpp"
#include "credentials.hpp"
#include "env.hpp"
#include "fileio.hpp"
#include "git.hpp"
#include "output.hpp"
#include "overloaded.hpp"
#include "prompt.hpp"
#include "request.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

namespace skiv::commands::auth {
namespace {

// Both the local timeout and the service's own "expired" status end the wait with this message, so
// the user sees the same advice either way.
constexpr std::string_view kExpired =
    "The code expired before it was approved. Run `skiv auth login` again.";

// A host that is configured is taken as it is; with SKIV_API_URL the user has said where the
// API is; any other host is asked.
Result<Host> login_host(const Context& ctx) {
  // The host comes from the configuration and --hostname. It is returned unchanged when the
  // configuration already lists it or SKIV_API_URL is present. Otherwise hosts::discover is asked,
  // with the host's name and site.
  SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, ctx.global.hostname));
  if (ctx.config.hosts.contains(host.name) || env::get("SKIV_API_URL")) return host;
  return hosts::discover(host.name, host.site);
}

// Either sign-in path may leave account empty (value_or("")), and login refuses such a result
// before storing anything.
struct SignIn {
  std::string token;
  std::string account;
};

// Reads all of stdin and trims it. An empty result is a usage error. The token must then pass
// check_token, and a whoami call with it supplies the account name.
Result<SignIn> sign_in_with_token(const Host& host) {
  auto input = fileio::read_all(STDIN_FILENO);
  if (!input) return std::unexpected(input.error());
  std::string token(textutil::trim(*input));
  if (token.empty()) return usage("--with-token read nothing from stdin.");
  SKIV_TRY(check_token(token));
  SKIV_TRY_ASSIGN(JsonValue answer, whoami_value(host, token));
  return SignIn{std::move(token), text_member(answer, "username").value_or("")};
}

// The waiting line is open while the service is polled: every way out of the loop but approval
// ends it first.
std::unexpected<Error> end_wait(Error error) {
  // Prints the newline that ends the "Waiting for approval..." line, then hands the error back as
  // the unexpected result.
  notice("\n");
  return std::unexpected(std::move(error));
}

// Device-code sign-in: ask the host for a code, show it (and open the browser when allowed), then
// poll device_token until the service approves, denies or lets the code expire, or until the local
// time limit passes.
Result<SignIn> sign_in_in_browser(const Host& host, bool no_browser) {
  // The client has no token, since none exists until approval.
  Client client = Client::make(host, std::nullopt);
  SKIV_TRY_ASSIGN(JsonValue started,
                  client.call(Request::make(client, "device_code")
                                  .field_string("client_name", "skiv CLI on " + machine_name())));
  // Only device_code is required; a missing user_code or address shows as empty text.
  auto device_code = text_member(started, "device_code");
  if (!device_code) return fail("The host did not start a sign-in.");
  std::string code = text_member(started, "user_code").value_or("");
  // Prefers the address that already carries the code, then the bare verification address, else
  // empty.
  std::string address = text_member(started, "verification_uri_complete")
                            .or_else([&] { return text_member(started, "verification_uri"); })
                            .value_or("");
  // Both values are clamped by device_timing, so the loop below always waits at least one second
  // between polls.
  auto [interval, expiry] = device_timing(started);

  notice("! Your one-time code: " + for_stderr(code) + "\n");
  // The address comes from the service: only a web address goes to the browser, which would
  // otherwise be handed a file or a program to open.
  bool web = address.starts_with("https://") || address.starts_with("http://");
  // The browser is tried only when --no-browser is off, a prompt is possible, the address is a web
  // address and opening succeeds; any failure falls back to the printed instructions.
  if (!no_browser && prompt::can_prompt() && web && browser::open(address)) {
    notice("  Opened " + for_stderr(address) + " in your browser. Approve the code there.\n");
  } else {
    notice("  Open " + for_stderr(address) + " in a browser, signed in to " + host.name +
           ", and approve the code.\n");
  }
  notice("  Waiting for approval...");

  // The path and the JSON body are built once and resent unchanged on each poll.
  Request poll = Request::make(client, "device_token");
  const std::string path = poll.fill_path();
  const std::string body = JsonValue{{"device_code", *device_code}}.dump();
  const auto start = std::chrono::steady_clock::now();
  JsonValue answer;
  while (true) {
    // The sleep comes before each request, so the first poll happens one interval after the code
    // is shown.
    std::this_thread::sleep_for(interval);
    // Elapsed time is taken from the steady clock, so changes to the wall clock do not shorten or
    // lengthen the wait. With an expiry of 0, the wait ends after the first sleep.
    if (std::chrono::steady_clock::now() - start > expiry) {
      return end_wait(Error::sign_in(std::string(kExpired)));
    }
    auto response = client.send("POST", path, {}, {}, body);
    if (!response) return end_wait(response.error());
    answer = client::parse_body(*response).value_or(JsonValue());
    // Checked before the status range, so a 429 slows polling instead of ending it. Each slow-down
    // adds five seconds up to kMaxPollInterval; for example, 5s becomes 10s, then 15s.
    if (response->status == 429 || text_member(answer, "error") == "slow_down") {
      interval = std::min(interval + std::chrono::seconds(5), kMaxPollInterval);
      continue;
    }
    // Any other status outside 200–299 ends the wait with the client's error for that response.
    if (response->status < 200 || response->status > 299) {
      return end_wait(client.status_error(*response));
    }
    // A status other than these three, or none at all, keeps the loop polling.
    auto status = text_member(answer, "status");
    if (status == "denied") return end_wait(Error::sign_in("The sign-in was denied."));
    if (status == "expired") return end_wait(Error::sign_in(std::string(kExpired)));
    if (status == "approved") break;
  }
  notice(" approved.\n");
  // The token is read from the last answer, the one whose status was "approved".
  auto token = text_member(answer, "token");
  if (!token) return fail("The approval carried no token.");
  SKIV_TRY(check_token(*token));
  return SignIn{std::move(*token), text_member(answer, "username").value_or("")};
}

// Signs in by token or by browser, stores the token through Config::update, reports where it went,
// and optionally sets up git for the host.
Status login(Context ctx, const cli::LoginArgs& args) {
  SKIV_TRY_ASSIGN(Host host, login_host(ctx));
  SKIV_TRY_ASSIGN(SignIn signed_in, args.with_token ? sign_in_with_token(host)
                                                    : sign_in_in_browser(host, args.no_browser));
  if (signed_in.account.empty()) return fail("The API did not say whose token it is.");

  // Overwritten by the store lambda with where credentials::store_token actually put the token; it
  // only decides the wording of the message below.
  TokenSource place = TokenSource::ConfigFile;
  auto store = [&](Config& config) -> Status {
    place = credentials::store_token(
        config, host, signed_in.account, signed_in.token,
        args.insecure_storage ? credentials::Storage::config_file : credentials::Storage::keychain);
    return {};
  };
  // Config::update runs the lambda; the configuration it returns replaces ctx.config, which login
  // owns because ctx is taken by value.
  SKIV_TRY_ASSIGN(ctx.config, Config::update(store));
  std::string where = "in the system keychain";
  // Only a token outside the keychain needs the configuration file's path in the message.
  if (place != TokenSource::Keychain) {
    SKIV_TRY_ASSIGN(std::string path, config::path());
    where = "in " + for_stderr(path);
  }
  notice(check_mark(ctx) + " Signed in to " + host.name + " as " + for_stderr(signed_in.account) +
         "; the token is " + where + ".\n");
  // Warns only when SKIV_TOKEN is present and non-empty.
  if (auto env_token = env::get("SKIV_TOKEN"); env_token && !env_token->empty()) {
    notice("! SKIV_TOKEN is set, and commands use it before this account. Unset it to use this one.\n");
  }
  if (args.git) {
    SKIV_TRY(setup_git(host, false));
    notice(check_mark(ctx) + " git now uses this account for " + for_stderr(host.site) + ".\n");
  }
  return {};
}

}  // namespace

// Reads the interval (default 5, at least 1) and expiry (default 900, at least 0) in seconds from
// the device-code answer. A member that is missing or not a u64 falls back to its default; for
// example, "interval": 0 becomes 1s.
DeviceTiming device_timing(const JsonValue& started) {
  // An integer member from 0 up, kept within bounds: a huge one would wrap into a negative
  // duration and the poll loop would run without a pause.
  auto seconds = [&](std::string_view key, std::uint64_t fallback, std::uint64_t low,
                     std::uint64_t high) {
    const JsonValue* found = json::member(started, key);
    std::uint64_t value = found != nullptr ? json::as_u64(*found).value_or(fallback) : fallback;
    // Clamping first keeps the value within the bound taken from count(), so the conversion to a
    // signed count keeps it unchanged.
    return std::chrono::seconds(static_cast<std::int64_t>(std::clamp(value, low, high)));
  };
  return {seconds("interval", 5, 1, kMaxPollInterval.count()),
          seconds("expires_in", 900, 0, kMaxExpiry.count())};
}

// Rejects tokens that textutil::has_line_break flags, before the token is stored or sent.
Status check_token(std::string_view token) {
  if (!textutil::has_line_break(token)) return {};
  return fail("The token holds a carriage return, line feed or NUL byte: it is not kept.");
}

// Copies the string member so the result outlives the JSON value; a missing or non-string member
// gives nullopt.
std::optional<std::string> text_member(const JsonValue& value, std::string_view key) {
  const std::string* text = json::text_member(value, key);
  return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}


// SGR code 32 paints the check mark.
std::string check_mark(const Context& ctx) { return output::paint(ctx.output, "32", "✓"); }

// COMPUTERNAME is tried before HOSTNAME, and a blank value counts as absent. An unreadable file
// gives "this computer", while a readable but blank file gives an empty name.
std::string machine_name(const std::string& hostname_file) {
  std::optional<std::string> named = env::get("COMPUTERNAME");
  if (!named) named = env::get("HOSTNAME");
  if (named) {
    std::string trimmed(textutil::trim(*named));
    if (!trimmed.empty()) return trimmed;
  }
  auto file = fileio::read_file(hostname_file);
  if (!file) return "this computer";
  return std::string(textutil::trim(*file));
}

// The file-less overload reads /etc/hostname.
std::string machine_name() { return machine_name("/etc/hostname"); }

// Wraps the path in single quotes, writing each embedded quote as '\'', and prefixes "!", which
// makes git run the value as a shell command. For example, /opt/it's/skiv becomes
// !'/opt/it'\''s/skiv' auth git-credential.
std::string helper_value(std::string_view executable) {
  std::string quoted = "'";
  for (char c : executable) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return "!" + quoted + "' auth git-credential";
}

// Display only: an argument that is empty or holds a space or single quote is wrapped in double
// quotes without escaping, so the empty value shows as "".
std::string shown_git_command(const std::vector<std::string>& args) {
  std::string line = "git";
  for (const auto& arg : args) {
    bool quote = arg.empty() || arg.find_first_of(" '") != std::string::npos;
    line += quote ? " \"" + arg + "\"" : " " + arg;
  }
  return line;
}

// Sets credential.<site>.helper globally in two steps. --replace-all with an empty value resets
// git's helper list for the site, so helpers configured elsewhere are not consulted, and --add
// then appends this program's helper.
Status setup_git(const Host& host, bool dry_run) {
  const std::string key = "credential." + host.site + ".helper";
  std::error_code error;
  // /proc/self/exe names the running executable; if it cannot be read, the error message is
  // returned and git is not touched.
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(error.message());
  std::string path = textutil::utf8_lossy(executable.native());
  // Backslashes become forward slashes in the helper path.
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::vector<std::vector<std::string>> commands = {
      {"config", "--global", "--replace-all", key, ""},
      {"config", "--global", "--add", key, helper_value(path)},
  };
  // The commands name the site, which is outside text.
  const OutputSettings shown_on = OutputSettings::make(std::nullopt, std::nullopt);
  // With dry_run the commands are printed instead of run. Either way, the first failure stops the
  // loop.
  for (const auto& args : commands) {
    if (dry_run) {
      SKIV_TRY(output::write_stdout(output::safe(shown_on, shown_git_command(args)) + "\n"));
    } else {
      SKIV_TRY(git::run(args));
    }
  }
  return {};
}

// Calls whoami with the given token rather than a stored one, so login can check a token before
// saving it.
Result<JsonValue> whoami_value(const Host& host, const std::string& token) {
  Client client = Client::make(host, token);
  return client.call(Request::make(client, "whoami"));
}

// Any error is folded into nullopt, as is an answer without a string "username".
std::optional<std::string> whoami(const Host& host, const std::string& token) {
  auto answer = whoami_value(host, token);
  if (!answer) return std::nullopt;
  return text_member(*answer, "username");
}

// Dispatches on the parsed subcommand. Login, logout and switch take the context by move, and the
// others borrow it.
Status run(Context ctx, cli::AuthCommand command) {
  return std::visit(
      Overloaded{
          [&](cli::Sub<"login", cli::LoginArgs>& c) { return login(std::move(ctx), c.args); },
          [&](cli::Sub<"logout", cli::AccountArgs>& c) { return logout(std::move(ctx), c.args); },
          [&](cli::Sub<"status", cli::AuthStatusArgs>& c) { return status(ctx, c.args); },
          [&](cli::Sub<"token", cli::AccountArgs>& c) { return token(ctx, c.args); },
          [&](cli::Sub<"switch", cli::AccountArgs>& c) { return switch_account(std::move(ctx), c.args); },
          [&](cli::Sub<"setup-git", cli::SetupGitArgs>& c) { return setup_git_hosts(ctx, c.args); },
          [&](cli::Sub<"git-credential", cli::GitCredentialArgs>& c) {
            return git_credential(ctx, c.args);
          },
      },
      command);
}

}  // namespace skiv::commands::auth
