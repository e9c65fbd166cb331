// A child process on a real pseudo-terminal: its controlling terminal, stdin, stdout and
// stderr are the terminal's far end; the test reads the screen and types. Nothing is timed:
// reads block until the text arrives or the child has gone.
//
//   PtyChild child([] { return describe(prompt::read_line("Branch", "main")); });
//   child.expect("? Branch (main) ");
//   child.send("dev\n");
//   auto done = child.finish();   // done.result == "dev", done.screen holds all it showed
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace skiv::test {

struct PtyOutcome {
  std::string screen;  // everything the terminal showed (echo included; "\n" shown as "\r\n")
  std::string result;  // what the body returned
  int status = -1;     // the child's exit status
};

class PtyChild {
 public:
  // Runs `body` in the child and sends its result back; the child then ends at once.
  explicit PtyChild(const std::function<std::string()>& body);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // Reads until the screen (since the start) holds `text`; false when the child ended first.
  bool expect(std::string_view text);
  void send(std::string_view text);
  PtyOutcome finish();

 private:
  bool read_some();
  int master_ = -1;
  int result_fd_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

}  // namespace skiv::test
