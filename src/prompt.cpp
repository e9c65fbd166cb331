#include "prompt.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "env.hpp"
#include "output.hpp"
#include "textutil.hpp"

namespace skiv::prompt {
namespace {

std::string reason(int err) { return std::strerror(err); }

// One prompt or list is written whole while stderr is held, so another thread's notice
// cannot land in the middle of it.
Status write_stderr(std::string_view text) {
  flockfile(stderr);
  bool ok = std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
  ok = std::fflush(stderr) == 0 && ok;
  int err = errno;
  funlockfile(stderr);
  if (!ok) return fail(reason(err));
  return {};
}

// Reads up to and including the next line feed, a byte at a time, so that nothing after the
// answer is taken from the descriptor (a later --body-file - reads the rest). Nothing at all
// when the input ended before any byte.
Result<std::optional<std::string>> read_raw_line(int fd) {
  std::string line;
  while (true) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(reason(errno));
    }
    if (n == 0) break;
    line += c;
    if (c == '\n') break;
  }
  if (line.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(line));
}

Result<std::string> as_text(std::string line) {
  if (!textutil::is_utf8(line)) return fail("the answer is not UTF-8 text");
  return line;
}

// Reads an optional "+" and decimal digits; nothing for anything else or an overflow.
std::optional<std::size_t> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::size_t digit = static_cast<std::size_t>(c - '0');
    if (value > (static_cast<std::size_t>(-1) - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// While echo is off, a signal that ends the process (Ctrl-C, Ctrl-\\, a hang-up, a termination) first
// puts the terminal back as it was, so the shell the user returns to still echoes. Only
// async-signal-safe calls run in the handler; the signal is then raised again under its former
// disposition (it is delivered once the handler returns), so the process ends as it would have.
struct EchoGuard {
  static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
  termios saved{};
  volatile sig_atomic_t fd = -1;
  struct sigaction previous[std::size(kSignals)] = {};

  static void on_signal(int sig);

  // Installs the handlers for the scope, and restores the terminal and the handlers at its end.
  struct Armed {
    explicit Armed(int tty);
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
  };
};

EchoGuard echo_guard;

void EchoGuard::on_signal(int sig) {
  int tty = echo_guard.fd;
  if (tty >= 0) {
    ::tcsetattr(tty, TCSANOW, &echo_guard.saved);
    (void)!::write(tty, "\n", 1);
  }
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == sig) ::sigaction(sig, &echo_guard.previous[i], nullptr);
  }
  (void)::raise(sig);
}

EchoGuard::Armed::Armed(int tty) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], nullptr, &echo_guard.previous[i]);
    // A signal the process ignores stays ignored.
    if (echo_guard.previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &action, nullptr);
  }
  echo_guard.fd = tty;
}

EchoGuard::Armed::~Armed() {
  ::tcsetattr(echo_guard.fd, TCSANOW, &echo_guard.saved);
  echo_guard.fd = -1;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (echo_guard.previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &echo_guard.previous[i], nullptr);
  }
}

}  // namespace

bool can_prompt() {
  if (::isatty(0) != 1 || ::isatty(2) != 1) return false;
  auto disabled = env::get("SKIV_PROMPT_DISABLED");
  return !disabled || disabled->empty();
}

Error needed(std::string_view what, std::string_view how) {
  return Error::usage(std::string(what) + " is needed: pass " + std::string(how) + ".");
}

Result<std::string> read_line(std::string_view question, std::optional<std::string_view> def) {
  std::string text = "? " + std::string(question) + " ";
  // The default may be made from outside text (a branch name, a service's value); it is shown
  // as text, and an empty answer still gives it as it is.
  if (def && !def->empty()) text += "(" + output::for_stderr(*def) + ") ";
  SKIV_TRY(write_stderr(text));
  SKIV_TRY_ASSIGN(auto line, read_raw_line(0));
  if (!line) return std::unexpected(Error::quiet_error(ErrorKind::Failed));
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  SKIV_TRY_ASSIGN(auto answer, as_text(std::move(*line)));
  auto trimmed = textutil::trim(answer);
  if (!trimmed.empty()) return std::string(trimmed);
  return def ? std::string(*def) : std::string();
}

Result<std::string> read_no_echo(std::string_view prompt) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(reason(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (::tcgetattr(fd, &echo_guard.saved) != 0) return fail(reason(errno));
  termios quiet = echo_guard.saved;
  // Echo goes off before the prompt is shown, so nothing typed after it can appear; the line
  // feed still echoes, so the next output starts on a new line.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  EchoGuard::Armed armed(fd);
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return fail(reason(errno));

  for (std::string_view rest = prompt; !rest.empty();) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(reason(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  SKIV_TRY_ASSIGN(auto line, read_raw_line(fd));
  std::string answer = line ? std::move(*line) : std::string();
  if (answer.ends_with('\n')) answer.pop_back();
  if (answer.ends_with('\r')) answer.pop_back();
  return as_text(std::move(answer));
}

Result<std::string> read_hidden(std::string_view question) {
  auto answer = read_no_echo("? " + std::string(question) + " ");
  if (!answer) return fail("Could not read it: " + answer.error().message);
  return answer;
}

Result<std::size_t> pick_number(std::string_view question, std::span<const std::string> items) {
  if (items.empty()) return fail("There is nothing to choose from.");
  std::string list = "? " + std::string(question) + "\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    list += "  " + std::to_string(i + 1) + ". " + items[i] + "\n";
  }
  SKIV_TRY(write_stderr(list));
  while (true) {
    // Read where it arrived: GCC 12 loses track of the bytes of a short text moved out of a
    // Result, and would warn that they may be unset.
    Result<std::string> answer = read_line("Number:", "1");
    if (!answer) return std::unexpected(std::move(answer).error());
    auto number = read_number(*answer);
    if (number && *number >= 1 && *number <= items.size()) return *number - 1;
    SKIV_TRY(write_stderr("  Pick 1 to " + std::to_string(items.size()) + ".\n"));
  }
}

}  // namespace skiv::prompt
