// Whole-stream reads: everything left on a descriptor or in a file, interrupted reads retried.
// A failure is an Error whose message is the system's description ("Permission denied"), for
// the caller to put in context.
//
//   SKIV_TRY_ASSIGN(std::string input, fileio::read_all(STDIN_FILENO));
#pragma once

#include <string>

#include "error.hpp"

namespace skiv::fileio {

Result<std::string> read_all(int fd);

// The file's bytes; opening and reading fail alike.
Result<std::string> read_file(const std::string& path);

}  // namespace skiv::fileio
