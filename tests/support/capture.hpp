// Runs code with this process's standard output (descriptor 1) redirected, for printers that
// write there: into a temporary file whose bytes are returned, or onto a given descriptor
// (/dev/full, a pipe whose reader is gone).
//
//   std::string out = capture_stdout([&] { (void)output::print_json(settings, value); });
#pragma once

#include <functional>
#include <string>

namespace skiv::test {

std::string capture_stdout(const std::function<void()>& body);

// Runs `body` with descriptor 1 pointing at `fd`, then puts it back.
void with_stdout(int fd, const std::function<void()>& body);

}  // namespace skiv::test
