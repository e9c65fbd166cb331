// The operations catalogue: every call the program makes to the service names one of its 425
// rows (name, method, path template, group, description, parameters, body fields, scope). The
// rows are static data generated from data/operations.txt into src/ops_table.cpp by
// tools/gen_ops; looking one up allocates nothing, and references to rows live for the run.
// The data holds no pointer (texts are places in one block of characters, lists are ranges of
// one array), so loading the program has nothing of it to relocate; the accessors make the
// views.
//
//   const Operation& op = ops::get("get_repo");   // op.method() == "GET"
//   if (const Operation* row = ops::find(user_text)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace skiv {

// Where a parameter's value goes. Code that reads a location treats 0 as the path and any
// other value as the query.
enum class ParamLocation : std::uint8_t { Path = 0, Query = 1 };

struct Param;
struct BodyField;

namespace ops {

// A text of the catalogue: where it starts in the block of characters, and its length.
struct Text {
  std::uint32_t at = 0;
  std::uint32_t size = 0;
};
// A run of rows of one of the catalogue's arrays.
struct Range {
  std::uint32_t at = 0;
  std::uint32_t size = 0;
};

// The generated table's own lookups (src/ops_table.cpp).
std::string_view text(Text t);
std::vector<std::string_view> values(Range r);
std::span<const Param> params(Range r);
std::span<const BodyField> body(Range r);

}  // namespace ops

struct Param {
  ops::Text name_;
  ops::Text type_;
  ops::Range values_;
  ParamLocation location = ParamLocation::Path;
  bool required = false;

  std::string_view name() const {
    return ops::text(name_);
  }  // for a path parameter also its placeholder's name
  std::string_view type() const {
    return ops::text(type_);
  }  // string, integer, boolean, number, array or object
  std::vector<std::string_view> values() const {
    return ops::values(values_);
  }  // allowed; empty: any
  bool in_path() const { return location == ParamLocation::Path; }
};

struct BodyField {
  ops::Text name_;
  ops::Text type_;
  ops::Range values_;
  bool required = false;

  std::string_view name() const { return ops::text(name_); }
  std::string_view type() const { return ops::text(type_); }
  std::vector<std::string_view> values() const { return ops::values(values_); }
};

struct Operation {
  ops::Text name_;
  ops::Text method_;
  ops::Text path_;
  ops::Text group_;
  ops::Text description_;
  ops::Range params_;
  ops::Range body_;
  ops::Text scope_;
  bool scoped_ = false;

  std::string_view name() const { return ops::text(name_); }      // get_repo
  std::string_view method() const { return ops::text(method_); }  // GET, POST, PUT, PATCH or DELETE
  std::string_view path() const { return ops::text(path_); }      // /repos/{owner}/{name}
  std::string_view group() const { return ops::text(group_); }    // Repositories
  std::string_view description() const { return ops::text(description_); }  // Get a repository
  // Path parameters in placeholder order, then the query's.
  std::span<const Param> params() const { return ops::params(params_); }
  std::span<const BodyField> body() const { return ops::body(body_); }  // ordered by name
  // repo:read; none for the sign-in rows and whoami.
  std::optional<std::string_view> scope() const {
    if (!scoped_) return std::nullopt;
    return ops::text(scope_);
  }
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
