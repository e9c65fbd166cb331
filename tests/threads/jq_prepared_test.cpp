// The --jq filter compiles on a thread of its own while the answer is read, and every thread
// reads answers with a parser of its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "jq.hpp"
#include "json_text.hpp"

namespace skiv::test {
namespace {

// Builds a JSON array of `items` objects; answer(2) is
// [{"number":0,"title":"t0"},{"number":1,"title":"t1"}].
std::string answer(int items) {
  std::string text = "[";
  for (int i = 0; i < items; ++i) {
    text += (i ? "," : "") + std::string(R"({"number":)") + std::to_string(i) +
            R"(,"title":"t)" + std::to_string(i) + "\"}";
  }
  return text + "]";
}

TEST(JqPrepared, CompilesWhileTheAnswerIsReadAndRunsOnceJoined) {
  const std::string text = answer(200);
  jq::Prepared filter("map(select(.number % 2 == 0)) | length");
  // Meanwhile this thread reads answers with its own parser.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(json_text::read(text).verdict, json_text::Verdict::json);
  }
  std::string out;
  auto verdict = jq::run_text(filter, text, jq::TextResults::as_they_are,
                              [&](std::string_view piece) -> Status {
                                out += piece;
                                return {};
                              });
  ASSERT_TRUE(verdict.has_value());
  // Of the numbers 0 to 199 the even ones are 100, printed as one result with its newline.
  EXPECT_EQ(out, "100\n");
}

TEST(JqPrepared, AFilterNeverRunIsJoinedWhenDropped) {
  // The filter is dropped without ever running; the test passes as long as its destruction
  // returns.
  jq::Prepared filter("[.[] | .title] | join(\",\")");
}

TEST(JsonTextThreads, ThreadsReadAndPrintAtOnce) {
  const std::string text = answer(500);
  std::vector<std::thread> threads;
  std::vector<std::size_t> sizes(4);
  for (std::size_t t = 0; t < sizes.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::size_t size = 0;
        auto printed = json_text::print(text, json_text::Style::compact,
                                        [&](std::string_view piece) -> Status {
                                          size += piece.size();
                                          return {};
                                        });
        // sizes[t] is set only when printing saw JSON and a fresh read found all 500 items, so a
        // thread that fails leaves 0 and breaks the equality below.
        if (printed && *printed == json_text::Verdict::json &&
            json_text::read(text).value.size() == 500) {
          sizes[t] = size;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t size : sizes) EXPECT_EQ(size, sizes[0]);
  // Compact printing keeps most of the text, so a size of zero or far too small fails here even
  // when all threads agree.
  EXPECT_GT(sizes[0], text.size() / 2);
}

}  // namespace
}  // namespace skiv::test
