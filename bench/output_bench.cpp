// Printing stays linear in the size of the answer: tables, JSON and --jq over large answers.
// Output goes to /dev/null; the report is written after each benchmark puts stdout back.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "jq.hpp"
#include "output.hpp"

namespace skiv {
namespace {

// Points file descriptor 1 at /dev/null for its lifetime and keeps a duplicate of the original
// descriptor to restore it.
class ToDevNull {
 public:
  ToDevNull() : saved_(::dup(STDOUT_FILENO)) {
    // The flush comes before dup2, so stdio output already buffered goes to the real stdout and
    // not to /dev/null.
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~ToDevNull() {
    // Flushing before restoring sends whatever the benchmark printed to /dev/null and not to the
    // report.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor twice.
  ToDevNull(const ToDevNull&) = delete;
  ToDevNull& operator=(const ToDevNull&) = delete;

 private:
  int saved_;
};

// Issues like the service's: a number, a title, a state, a login, labels and a body.
JsonValue issues(std::size_t count, std::size_t body_bytes) {
  // Every third issue is closed, logins cycle through 97 names and labels through four; body_bytes
  // sets each issue's size.
  JsonValue list = JsonValue::array();
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back({{"number", i + 1},
                    {"title", "Crash when the widget " + std::to_string(i) + " is resized \xC3\xA9"},
                    {"state", i % 3 == 0 ? "closed" : "open"},
                    {"author", {{"username", "user" + std::to_string(i % 97)}}},
                    {"labels", {"bug", "p" + std::to_string(i % 4)}},
                    {"body", std::string(body_bytes, 'b')},
                    {"updated_at", "2024-05-01T10:00:00Z"}});
  }
  return list;
}

// Four cells per issue, in the table's header order: "#" and the number, the title, the painted
// state and the update time as a relative age.
std::vector<std::vector<Cell>> rows_of(const JsonValue& list, const OutputSettings& settings) {
  std::vector<std::vector<Cell>> rows;
  rows.reserve(list.size());
  for (const auto& issue : list) {
    const std::string state(output::get_str(issue, "state"));
    rows.push_back({Cell::from_string("#" + std::to_string(issue["number"].get<int>())),
                    Cell::make(output::get_str(issue, "title")),
                    Cell::styled(state, output::paint_state(settings, state)),
                    Cell::make(output::relative_age(output::get_str(issue, "updated_at")))});
  }
  return rows;
}

void BM_Table(benchmark::State& state, bool tty) {
  const OutputSettings settings{.width = 80, .is_tty = tty, .color = tty};
  const auto list = issues(static_cast<std::size_t>(state.range(0)), 0);
  // The rows are built before the loop, so only print_table is timed.
  const auto rows = rows_of(list, settings);
  // The redirection starts after the setup, so only the timed loop writes to /dev/null.
  ToDevNull quiet;
  for (auto _ : state) {
    auto status = output::print_table(settings, {"ID", "TITLE", "STATE", "UPDATED"}, rows);
    benchmark::DoNotOptimize(status);
  }
  // Together with Complexity(), this lets the library fit the time against the issue count, where
  // linear growth is expected.
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_Table, terminal, true)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();
BENCHMARK_CAPTURE(BM_Table, piped, false)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();

void BM_PrintJson(benchmark::State& state, bool tty) {
  // About 1 KB an issue: range(0) issues make an answer of that many KB.
  const auto list = issues(static_cast<std::size_t>(state.range(0)), 850);
  const OutputSettings settings{.fields = std::vector<std::string>{}, .is_tty = tty};
  // Bytes are the size of the compact dump for both variants, so the pretty variant's rate counts
  // less than it actually writes.
  const auto bytes = list.dump().size();
  ToDevNull quiet;
  for (auto _ : state) {
    auto status = output::print_json(settings, list);
    benchmark::DoNotOptimize(status);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(BM_PrintJson, compact, false)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrintJson, pretty, true)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_JqTitles(benchmark::State& state) {
  const auto list = issues(static_cast<std::size_t>(state.range(0)), 0);
  // The filter yields one title string per issue.
  const OutputSettings settings{.jq = ".[].title"};
  ToDevNull quiet;
  for (auto _ : state) {
    auto status = output::print_json(settings, list);
    benchmark::DoNotOptimize(status);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_JqTitles)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_JqTsvLongCell(benchmark::State& state) {
  // One row holding a single cell of 40,000 characters with a tab at the end, which @tsv must
  // escape and @csv must quote, so both formatters walk the whole cell.
  const JsonValue row = JsonValue::array({JsonValue::array({std::string(40000, 'x') + "\t"})});
  for (auto _ : state) benchmark::DoNotOptimize(jq::run(".[] | @tsv, @csv", row));
}
BENCHMARK(BM_JqTsvLongCell)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace skiv
