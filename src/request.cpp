/*
 * Builds one call of a catalogue operation: the setters record path values under the operation's
 * declared names, query pairs in call order, and a JSON object body created on first use.
 * fill_path later puts the path values into the operation's path template. Path names are checked
 * when a value is set and again when the path is filled, so a wrong name or a missing value stops
 * the program before any request is sent. Path values are kept raw and are percent-encoded only in
 * fill_path, one segment at a time.
 */
#include "request.hpp"

#include <string>

namespace skiv {

namespace client {

std::string encode_path_segment(std::string_view text) {
  // A segment of dots alone would move up the path (`skiv secret set ..` must not reach
  // another endpoint): its dots are encoded, which no client or server squashes.
  if (text == "." || text == "..") return text.size() == 1 ? "%2E" : "%2E%2E";
  // Upper-case hex digits indexed by nibble: the high four bits of a byte pick the first digit and
  // the low four bits pick the second, so a blank (0x20) becomes %20 and a slash (0x2F) becomes
  // %2F.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Only this unreserved set stays literal. Every other byte, including each byte of a
    // multi-byte UTF-8 character, is encoded on its own, so "a b/c" becomes "a%20b%2Fc" and an
    // empty text stays empty.
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace client

Request Request::make(const Client& client, std::string_view operation) {
  return Request(client, ops::get(operation));
}

Request Request::make(const Client& client, const Operation& operation) {
  return Request(client, operation);
}

Request& Request::path_param_str(std::string_view name, std::string_view value) & {
  // The stored key is the operation's own name view, not the caller's `name`, which may point at a
  // temporary. Only parameters marked as in the path match.
  for (const Param& param : op_->params()) {
    if (param.in_path() && param.name().size() == name.size() && param.name() == name) {
      path_params_.insert_or_assign(param.name(), std::string(value));
      return *this;
    }
  }
  // No declared path parameter has this name, so the fault message names the operation and the
  // unknown name.
  std::string message(op_->name());
  message.append(" has no path parameter ").append(name);
  internal_fault(message);
}

Request& Request::path_param_u64(std::string_view name, std::uint64_t value) & {
  // Written in decimal, then checked by name like any text value.
  return path_param_str(name, std::to_string(value));
}

Request& Request::query_str(std::string_view name, std::string_view value) & {
  // Pairs are stored as given and are not encoded here; a repeated name adds another pair.
  query_.emplace_back(std::string(name), std::string(value));
  return *this;
}

Request& Request::query_string(std::string_view name, std::string value) & {
  query_.emplace_back(std::string(name), std::move(value));
  return *this;
}

Request& Request::query_u64(std::string_view name, std::uint64_t value) & {
  return query_string(name, std::to_string(value));
}

Request& Request::query_u32(std::string_view name, std::uint32_t value) & {
  return query_string(name, std::to_string(value));
}

Request& Request::query_i64(std::string_view name, std::int64_t value) & {
  return query_string(name, std::to_string(value));
}

Request& Request::query_usize(std::string_view name, std::size_t value) & {
  return query_string(name, std::to_string(value));
}

Request& Request::field(std::string_view name, nlohmann::json value) & {
  // The body object appears with the first field, so a request given no fields keeps body()
  // absent. A repeated name is overwritten through operator[].
  if (!body_) body_ = nlohmann::json::object();
  (*body_)[std::string(name)] = std::move(value);
  return *this;
}

Request& Request::field_bool(std::string_view name, bool value) & {
  return field(name, nlohmann::json(value));
}

Request& Request::field_u64(std::string_view name, std::uint64_t value) & {
  return field(name, nlohmann::json(value));
}

Request& Request::field_str(std::string_view name, std::string_view value) & {
  return field(name, nlohmann::json(std::string(value)));
}

Request& Request::field_string(std::string_view name, std::string value) & {
  return field(name, nlohmann::json(std::move(value)));
}

std::string Request::fill_path() const {
  std::string path(op_->path());
  // Every declared path parameter needs a value, even one whose placeholder does not occur in the
  // path. Parameters in other locations are skipped.
  for (const Param& param : op_->params()) {
    if (!param.in_path()) continue;
    auto found = path_params_.find(param.name());
    if (found == path_params_.end()) {
      std::string message(op_->name());
      message.append(" needs ").append(param.name());
      internal_fault(message);
    }
    // Values are encoded before they go in, so a brace in a value never forms a placeholder;
    // searching on after the inserted text keeps it that way.
    std::string placeholder = "{" + std::string(param.name()) + "}";
    std::string encoded = client::encode_path_segment(found->second);
    // Each occurrence is replaced. With owner "a b", "/repos/{owner}/{name}" becomes
    // "/repos/a%20b/{name}" before the name parameter is handled.
    for (auto at = path.find(placeholder); at != std::string::npos;
         at = path.find(placeholder, at + encoded.size())) {
      path.replace(at, placeholder.size(), encoded);
    }
  }
  return path;
}

}  // namespace skiv
