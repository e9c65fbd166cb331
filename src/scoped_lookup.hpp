// Lookups that run at the same time: each on a thread of its own that the owner joins before
// it goes on. A thread that cannot deliver its result (it could not be started, or its work
// threw) gives nothing at the join instead of taking the process down; the owner decides what
// that means. The thread is joined at the latest when the lookup goes out of scope, so none
// outlives the command that started it.
//
//   ScopedLookup<Result<Items>> pulls([&] { return my_open_pulls(client, login); });
//   ScopedLookup<Result<Items>> assigned([&] { return notifications(client, "assign"); });
//   std::optional<Result<Items>> first = pulls.join();   // nothing: the thread ended abnormally
//
// The work shares whatever it captures with the other threads: it must only read it.
//
// Many lookups of the same kind share a bounded number of threads instead, each thread taking
// the next index nobody has taken yet:
//
//   for_each_index(hits.size(), 20, [&](std::size_t i) { hits[i] = check(hits[i]); });
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace skiv {

template <class T>
class ScopedLookup {
 public:
  template <class Work>
  explicit ScopedLookup(Work work) {
    try {
      thread_ = std::jthread([this, work = std::move(work)]() mutable {
        try {
          result_.emplace(work());
        } catch (...) {
          result_.reset();
        }
      });
    } catch (...) {
      // No thread could be made: join reports that nothing was delivered.
      result_.reset();
    }
  }
  ScopedLookup(const ScopedLookup&) = delete;
  ScopedLookup& operator=(const ScopedLookup&) = delete;

  // Waits for the thread; its result, or nothing when it delivered none. Call it once.
  std::optional<T> join() {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
  }

 private:
  std::optional<T> result_;  // written by the thread, read after the join
  std::jthread thread_;      // last: joined before result_ goes away
};

// Calls `each(i)` once for every index below `count`, at most `most_at_once` calls at a time:
// on the calling thread and on up to `most_at_once - 1` scoped threads, all joined before it
// returns. When threads cannot be started, the calling thread makes the calls they would have
// made, so no index is left out. A call that throws ends only itself; the others still run.
// Calls for different indices run at the same time: each may write only what belongs to its
// index.
template <class Each>
void for_each_index(std::size_t count, std::size_t most_at_once, const Each& each) {
  std::atomic<std::size_t> next{0};
  auto take_all = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        each(i);
      } catch (...) {  // NOLINT(bugprone-empty-catch): deliberate, see below
        // As a lookup thread that delivers nothing: this index keeps what it had.
      }
    }
  };
  // Declared after what the threads read, so they are joined before it goes away.
  std::vector<std::jthread> helpers;
  const std::size_t at_once = std::min(count, std::max<std::size_t>(most_at_once, 1));
  const std::size_t wanted = at_once > 0 ? at_once - 1 : 0;  // this thread is one of them
  try {
    helpers.reserve(wanted);
    while (helpers.size() < wanted) helpers.emplace_back(take_all);
  } catch (...) {  // NOLINT(bugprone-empty-catch): deliberate, see below
    // Fewer threads: those that started, and this one, take the rest.
  }
  take_all();
}

}  // namespace skiv
