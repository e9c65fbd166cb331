// One call of a catalogue operation while it is being put together: its path parameters,
// query pairs and JSON body fields, filled by chained setters and handed to `Client::call`.
// Only the path-parameter setters check anything: a name the operation does not declare stops
// the program (a programming error). Query pairs and body fields go out unchecked.
//
//   SKIV_TRY_ASSIGN(auto issue, client.call(Request::make(client, "get_issue")
//                                               .repo(repo)
//                                               .path_param_u64("number", number)));
//
// Each setter has an lvalue and an rvalue form, so a request can be built in one expression
// (and moved into `call`) or step by step in a variable.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ops.hpp"

namespace skiv {

class Client;

// What a path parameter or query value may be given as: text, or a number written in decimal.
template <class T>
concept TextForm = std::convertible_to<const T&, std::string_view> || std::integral<T>;

namespace client {
// Percent-encodes one path segment: ASCII letters, digits and - . _ ~ stay, every other byte
// (the slash, the blank, %, bytes of non-ASCII characters) becomes %XX in upper-case hex;
// a segment that is "." or ".." has its dots encoded too, so it cannot move up the path.
std::string encode_path_segment(std::string_view text);
}  // namespace client

#define SKIV_REQUEST_RVALUE(setter, Type)                            \
  Request&& setter(std::string_view name, Type value)&& {            \
    return std::move(this->setter(name, std::forward<Type>(value))); \
  }

class Request {
 public:
  // A request for the named operation, to be sent through `client` (which must outlive it).
  // The name must be a row of the catalogue (`ops::get`).
  static Request make(const Client& client, std::string_view operation);
  static Request make(const Client& client, const Operation& operation);

  // Path parameters. A name that is not one of the operation's path parameters stops the
  // program with "{operation} has no path parameter {name}". Setting one twice keeps the last.
  Request& path_param_str(std::string_view name, std::string_view value) &;
  Request& path_param_u64(std::string_view name, std::uint64_t value) &;
  template <TextForm T>
  Request& path_param(std::string_view name, const T& value) & {
    if constexpr (std::convertible_to<const T&, std::string_view>) {
      return path_param_str(name, std::string_view(value));
    } else {
      return path_param_str(name, std::to_string(value));
    }
  }
  // Sets `owner` and then `name` from anything with those two text members (a Repo).
  template <class R>
  Request& repo(const R& repository) & {
    path_param("owner", repository.owner);
    return path_param("name", repository.name);
  }

  // Query pairs, appended in call order; names may repeat and every pair is sent.
  Request& query_str(std::string_view name, std::string_view value) &;
  Request& query_string(std::string_view name, std::string value) &;
  Request& query_u64(std::string_view name, std::uint64_t value) &;
  Request& query_u32(std::string_view name, std::uint32_t value) &;
  Request& query_i64(std::string_view name, std::int64_t value) &;
  Request& query_usize(std::string_view name, std::size_t value) &;
  template <TextForm T>
  Request& query(std::string_view name, const T& value) & {
    if constexpr (std::convertible_to<const T&, std::string_view>) {
      return query_str(name, std::string_view(value));
    } else {
      return query_string(name, std::to_string(value));
    }
  }

  // Body fields: the first one creates the body object; a name set twice keeps the last value.
  Request& field_bool(std::string_view name, bool value) &;
  Request& field_u64(std::string_view name, std::uint64_t value) &;
  Request& field_str(std::string_view name, std::string_view value) &;
  Request& field_string(std::string_view name, std::string value) &;
  Request& field(std::string_view name, nlohmann::json value) &;

  SKIV_REQUEST_RVALUE(path_param_str, std::string_view)
  SKIV_REQUEST_RVALUE(path_param_u64, std::uint64_t)
  template <TextForm T>
  Request&& path_param(std::string_view name, const T& value) && {
    return std::move(this->path_param(name, value));
  }
  template <class R>
  Request&& repo(const R& repository) && {
    return std::move(this->repo(repository));
  }
  SKIV_REQUEST_RVALUE(query_str, std::string_view)
  SKIV_REQUEST_RVALUE(query_string, std::string)
  SKIV_REQUEST_RVALUE(query_u64, std::uint64_t)
  SKIV_REQUEST_RVALUE(query_u32, std::uint32_t)
  SKIV_REQUEST_RVALUE(query_i64, std::int64_t)
  SKIV_REQUEST_RVALUE(query_usize, std::size_t)
  template <TextForm T>
  Request&& query(std::string_view name, const T& value) && {
    return std::move(this->query(name, value));
  }
  SKIV_REQUEST_RVALUE(field_bool, bool)
  SKIV_REQUEST_RVALUE(field_u64, std::uint64_t)
  SKIV_REQUEST_RVALUE(field_str, std::string_view)
  SKIV_REQUEST_RVALUE(field_string, std::string)
  SKIV_REQUEST_RVALUE(field, nlohmann::json)

  // The operation's path with every placeholder replaced by its value, percent-encoded. A path
  // parameter that was never set stops the program with "{operation} needs {name}".
  std::string fill_path() const;

  const Operation& op() const { return *op_; }
  const Client& client() const { return *client_; }
  // Absent until the first body field; keys in sorted order.
  const std::optional<nlohmann::json>& body() const { return body_; }
  const std::vector<std::pair<std::string, std::string>>& query_pairs() const { return query_; }
  const std::map<std::string_view, std::string>& path_params() const { return path_params_; }

 private:
  friend class Client;  // takes the body out when it sends the request
  Request(const Client& client, const Operation& operation) : client_(&client), op_(&operation) {}

  std::optional<nlohmann::json> body_;
  std::vector<std::pair<std::string, std::string>> query_;
  const Client* client_;
  const Operation* op_;
  // Keyed by the name text of the operation's own Param, which lives as long as the program.
  std::map<std::string_view, std::string> path_params_;
};

#undef SKIV_REQUEST_RVALUE

}  // namespace skiv
