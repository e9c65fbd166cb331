// The operations catalogue: every call the program makes to the service names one of its 425
// rows (name, method, path template, group, description, parameters, body fields, scope). The
// rows are static data generated from data/operations.txt into src/ops_table.cpp by
// tools/gen_ops; looking one up allocates nothing, and references to rows live for the run.
//
//   const Operation& op = ops::get("get_repo");   // op.method == "GET"
//   if (const Operation* row = ops::find(user_text)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace skiv {

// Where a parameter's value goes. Code that reads a location treats 0 as the path and any
// other value as the query.
enum class ParamLocation : std::uint8_t { Path = 0, Query = 1 };

struct Param {
  std::string_view name;                     // for a path parameter also its placeholder's name
  std::string_view type;                     // string, integer, boolean, number, array or object
  std::span<const std::string_view> values;  // the values the service allows; empty: any
  ParamLocation location = ParamLocation::Path;
  bool required = false;

  bool in_path() const { return location == ParamLocation::Path; }
};

struct BodyField {
  std::string_view name;
  std::string_view type;
  std::span<const std::string_view> values;
  bool required = false;
};

struct Operation {
  std::string_view name;                  // get_repo
  std::string_view method;                // GET, POST, PUT, PATCH or DELETE
  std::string_view path;                  // /repos/{owner}/{name}
  std::string_view group;                 // Repositories
  std::string_view description;           // Get a repository
  std::span<const Param> params;          // path parameters in placeholder order, then the query's
  std::span<const BodyField> body;        // ordered by name
  std::optional<std::string_view> scope;  // repo:read; none for the sign-in rows and whoami
};

// Stops the program with "skiv: internal error: {message}" on standard error. Only for broken
// invariants of the program's own code (an operation or parameter name that does not exist),
// never for anything a user can type.
[[noreturn]] void internal_fault(std::string_view message);

namespace ops {

// The generated source file, named when a lookup finds nothing.
inline constexpr std::string_view kTableSource = "src/ops_table.cpp";

// Every row, in table order: by group, then by name, both byte-wise.
std::span<const Operation> all();

// The row of exactly that name (case and white space count), or null.
const Operation* find(std::string_view name);

// The row of that name; a name the catalogue lacks is a programming error and stops the
// program with "no operation {name}: regenerate src/ops_table.cpp". User input goes through
// `find`.
const Operation& get(std::string_view name);

}  // namespace ops
}  // namespace skiv
