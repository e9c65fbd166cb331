/*
 * Writes a shell script into the sandbox that appends its first argument to a log file beside it
 * and exits with the chosen status; `opened` reads that log back.
 */
#include "support/fake_browser.hpp"

#include <filesystem>

namespace skiv::test {

FakeBrowser::FakeBrowser(const Sandbox& box, int exit_status)
    : script_(box.path("fake-browser-" + std::to_string(exit_status))), log_(script_ + ".log") {
  write_file(script_, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_ + "'\nexit " +
                          std::to_string(exit_status) + "\n");
  std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
}

std::string FakeBrowser::opened() const {
  return std::filesystem::exists(log_) ? read_file(log_) : "";
}

}  // namespace skiv::test
