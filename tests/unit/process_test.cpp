#include "process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "support/scoped.hpp"

namespace skiv {
namespace {

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto r = process::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 3);
}

TEST(Process, DrainsLargeOutputOnBothStreamsWithoutBlocking) {
  // 1 MiB on each stream: far more than a pipe holds.
  auto r = process::run({"sh", "-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), 1048576u);
  EXPECT_EQ(r->err.size(), 1048576u);
}

TEST(Process, FeedsStandardInput) {
  std::string big(300000, 'x');
  auto r = process::run({"wc", "-c"}, {.stdin_text = big});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::stoul(r->out), big.size());
}

TEST(Process, ReportsAProgramThatCannotStart) {
  auto r = process::run({"skiv-no-such-program"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Could not run skiv-no-such-program: No such file or directory");
}

TEST(Process, ReportsASignal) {
  auto r = process::run({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_EQ(r->signal, 15);
}

// Once the ending has begun no child starts, so none can outlive a program that is about to die
// of a signal. The ending is for good, so it is shown in a process of its own.
TEST(ProcessDeathTest, StartsNoChildOnceTheEndingHasBegun) {
  EXPECT_EXIT(
      {
        process::end_descendants();
        auto r = process::run({"true"});
        std::fputs(r ? "started" : r.error().message.c_str(), stderr);
        std::_Exit(r ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "Could not run true: Operation canceled");
}

TEST(Process, TheTokenFreeEnvironmentLeavesOutSkivTokenAlone) {
  test::ScopedEnv vars(
      {{"SKIV_TOKEN", "secret"}, {"SKIV_TOKEN_FILE", "kept"}, {"MY_SKIV_TOKEN", "kept"}});
  auto env = process::environment_without_token();
  auto has = [&](std::string_view entry) { return std::ranges::find(env, entry) != env.end(); };
  EXPECT_FALSE(has("SKIV_TOKEN=secret"));
  EXPECT_TRUE(has("SKIV_TOKEN_FILE=kept"));
  EXPECT_TRUE(has("MY_SKIV_TOKEN=kept"));
  auto child = process::run({"sh", "-c", "printf %s \"${SKIV_TOKEN-unset}\""}, {.env = env});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->out, "unset");
}

TEST(ErrorKind, ExitStatusIsTwoToThePowerOfTheKind) {
  EXPECT_EQ(Error::failed("x").exit_status(), 1);
  EXPECT_EQ(Error::usage("x").exit_status(), 2);
  EXPECT_EQ(Error::sign_in("x").exit_status(), 4);
  EXPECT_EQ(Error::quiet_error(ErrorKind::Pending).exit_status(), 8);
}

}  // namespace
}  // namespace skiv
