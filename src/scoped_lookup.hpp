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
#pragma once

#include <optional>
#include <thread>
#include <utility>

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

}  // namespace skiv
