#include "ops.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace skiv {

void internal_fault(std::string_view message) {
  std::string line = "skiv: internal error: ";
  line.append(message);
  line.push_back('\n');
  // One write, so the line stays whole even beside other threads' output.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

namespace ops {

const Operation* find(std::string_view name) {
  for (const Operation& op : all()) {
    if (op.name() == name) return &op;
  }
  return nullptr;
}

const Operation& get(std::string_view name) {
  if (const Operation* op = find(name)) return *op;
  std::string message = "no operation ";
  message.append(name).append(": regenerate ").append(kTableSource);
  internal_fault(message);
}

}  // namespace ops
}  // namespace skiv
