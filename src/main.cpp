// Program entry: arguments, alias expansion, parse, dispatch, error line, exit status.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "alias.hpp"
#include "cli/cli.hpp"
#include "cli/parser.hpp"
#include "dispatch.hpp"
#include "error.hpp"
#include "output.hpp"
#include "terminal.hpp"

namespace {

using skiv::Error;
using skiv::Status;

Status run(std::vector<std::string> args) {
  SKIV_TRY_ASSIGN(auto expanded, skiv::alias::expand(std::move(args)));
  // A shell alias ran and its end is the run's end: its own output has said what there was
  // to say.
  if (auto* shell = std::get_if<skiv::alias::ShellExit>(&expanded)) {
    if (shell->code == 0) return {};
    return std::unexpected(Error::quiet_error(skiv::ErrorKind::Failed));
  }
  args = std::move(std::get<std::vector<std::string>>(expanded));
  skiv::cli::CommandNode tree = skiv::cli::Cli::command_tree(args);
  auto matches = skiv::cli::parse(tree, args);
  if (!matches) return skiv::cli::parse_error_outcome(matches.error());
  auto parsed = skiv::cli::Cli::read(*matches);
  if (!parsed) return skiv::cli::parse_error_outcome(parsed.error());
  return skiv::dispatch::run(std::move(*parsed));
}

void print_error(const Error& error) {
  std::string line = error.given_status ? error.message : skiv::cli::error_line(error);
  // Messages carry the service's words, which must not retitle or clear a terminal.
  if (::isatty(STDERR_FILENO) == 1) line = skiv::terminal::sanitize(line);
  skiv::output::notice(line);
}

// A standard stream that was closed would be the next descriptor opened (a socket, the
// configuration file) and receive what is meant for the stream: keep each one open, on
// /dev/null when it came closed.
void keep_standard_streams_open() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  keep_standard_streams_open();
  // A reader that goes away shows up as EPIPE on a write, not as a killed process.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // Children are waited for, and reaped by the child runner alone: with a SIGCHLD ignored by
  // whoever started us, the kernel would reap them first, and take their numbers back.
  (void)std::signal(SIGCHLD, SIG_DFL);
  std::vector<std::string> args(argv, argv + argc);
  Status outcome = run(std::move(args));
  int status = 0;
  // A reader that went away (`skiv ... | head -1`) ends the output, not the command's success.
  if (!outcome && skiv::output::is_reader_gone(outcome.error())) outcome = {};
  if (!outcome) {
    print_error(outcome.error());
    status = outcome.error().exit_status();
  }
  // The last of stdout may still be buffered: a full disk is a failure, a closed pipe is not.
  errno = 0;
  if (std::fflush(stdout) != 0 && errno != EPIPE && status == 0) {
    print_error(Error::failed(std::string("Could not write to standard output: ") + std::strerror(errno)));
    status = 1;
  }
  return status;
}
