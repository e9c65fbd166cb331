// The push's work directory: files are made only through it, and once its removal has begun
// none can appear, whichever thread removes it (the signal watcher's, in a push) while another
// goes on making layer files.
#include "image/work_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/sandbox.hpp"

namespace skiv::test {
namespace {

namespace fs = std::filesystem;

TEST(WorkDir, RefusesNewFilesOnceRemovalHasBegun) {
  TempDir root;
  auto made = image::WorkDir::make(root.path());
  ASSERT_TRUE(made) << made.error().message;
  image::WorkDir& work = **made;
  EXPECT_TRUE(
      work.path().starts_with(root.path() + "/skiv-push-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(fs::status(work.path()).permissions() & fs::perms::all, fs::perms::owner_all);

  auto first = work.create("layer-0.tar.gz");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->path, work.path() + "/layer-0.tar.gz");
  EXPECT_EQ(::write(first->fd, "gz", 2), 2);
  ::close(first->fd);
  EXPECT_EQ(fs::status(work.path() + "/layer-0.tar.gz").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A name that is there already was not made by this run.
  auto again = work.create("layer-0.tar.gz");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message,
            "Could not write " + work.path() + "/layer-0.tar.gz: File exists");

  work.remove();
  EXPECT_FALSE(fs::exists(work.path()));
  auto late = work.create("layer-1.tar.gz");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message,
            "Could not write " + work.path() + "/layer-1.tar.gz: No such file or directory");
  EXPECT_FALSE(fs::exists(work.path()));
  work.remove();  // once is enough
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST(WorkDir, MadeOnesAreRemovedWhenTheyGoOthersStay) {
  TempDir root;
  std::string made_path;
  {
    auto made = image::WorkDir::make(root.path());
    ASSERT_TRUE(made);
    made_path = (*made)->path();
    auto fd = (*made)->create("image.tar");
    ASSERT_TRUE(fd);
    ::close(fd->fd);
  }
  EXPECT_FALSE(fs::exists(made_path));
  {
    image::WorkDir given(root.path());
    auto fd = given.create("kept");
    ASSERT_TRUE(fd);
    ::close(fd->fd);
  }
  EXPECT_TRUE(fs::exists(root / "kept"));

  auto missing = image::WorkDir::make(root / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().message.starts_with("Could not make " + root.path() + "/none/skiv-push-"))
      << missing.error().message;
  EXPECT_TRUE(missing.error().message.ends_with(": No such file or directory"))
      << missing.error().message;
}

// A removal while another thread makes layer files as fast as it can (thousands of small
// layers): whenever it comes, the directory is gone afterwards, with nothing made after it.
TEST(WorkDir, ARemovalOnAnotherThreadLeavesNothingBehind) {
  TempDir root;
  for (int round = 0; round < 20; ++round) {
    auto made = image::WorkDir::make(root.path());
    ASSERT_TRUE(made);
    image::WorkDir& work = **made;
    std::atomic<int> files = 0;
    std::atomic<bool> refused = false;
    std::thread maker([&] {
      for (int i = 0;; ++i) {
        auto fd = work.create("layer-" + std::to_string(i) + ".tar.gz");
        if (!fd) break;
        (void)::write(fd->fd, "x", 1);
        ::close(fd->fd);
        ++files;
      }
      refused = true;
    });
    while (files < round * 10 && !refused) std::this_thread::yield();
    work.remove();
    maker.join();
    EXPECT_TRUE(fs::is_empty(root.path())) << "round " << round;
  }
}

}  // namespace
}  // namespace skiv::test
