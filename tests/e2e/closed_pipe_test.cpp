// A reader that stops early (`skiv ... | head`) is not the command's failure.
#include <gtest/gtest.h>

#include "support/sandbox.hpp"

namespace skiv::test::closed_pipe_e2e {
namespace {

TEST(ClosedPipe, EndsQuietlyWithSuccess) {
  Sandbox box;
  // The script is far larger than a pipe holds, so skiv is still writing when head has gone.
  auto r = run_program({"bash", "-c",
                        "set -o pipefail; \"$0\" completion zsh | head -c 1 >/dev/null; "
                        "\"$0\" api --list | head -n 1 >/dev/null",
                        SKIV_BIN},
                       box.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace skiv::test::closed_pipe_e2e
