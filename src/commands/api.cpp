/*
 * Implements `skiv api`: raw and typed fields, extra headers and an optional input body become one
 * HTTP call, sent with Client::send, and the answer is printed. `run` checks the endpoint, builds
 * the field map and prepares the call either from a raw path or from a catalogue operation. Path
 * placeholders are filled from fields or from the repository of the git remotes. It then picks a
 * client and hands everything to `exchange`. `exchange` follows further pages up to kMaxRequests,
 * using `next_page`, and prints each page or gathers its items. A 2xx answer with no paging,
 * slurping, silence or --json fields is printed straight from its text by `print_direct`.
 */
#include "commands/api.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "fileio.hpp"
#include "git.hpp"
#include "jq.hpp"
#include "json_text.hpp"
#include "output.hpp"
#include "textutil.hpp"

namespace skiv::commands::api {
namespace {

// Cap on exchanges, the first one included; when the last allowed page still has a next page, a
// notice says so.
constexpr int kMaxRequests = 100;

// All of standard input. A failed read ends the command with the system's words; bytes that
// are not UTF-8 could not travel in a JSON body, so they are refused here.
Result<std::string> read_stdin() {
  auto read = fileio::read_all(STDIN_FILENO);
  if (!read) return fail("Could not read standard input: " + read.error().message);
  std::string text = std::move(*read);
  if (!textutil::is_utf8(text)) return fail("Standard input is not valid UTF-8 text.");
  return text;
}

// The whole file, read and checked: failures and non-UTF-8 contents both become usage errors
// naming the path.
Result<std::string> read_named_file(const std::string& path) {
  auto text = fileio::read_file(path);
  if (!text) return usage("Could not read " + path + ": " + text.error().message);
  if (!textutil::is_utf8(*text)) return usage("Could not read " + path + ": it is not valid UTF-8 text");
  return std::move(*text);
}

// Non-empty and ASCII digits only; a sign is not accepted here.
bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A decimal floating-point text: sign, digits with an optional fraction (or a fraction alone),
// an optional exponent. No hexadecimal, no infinity, no not-a-number.
bool is_decimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  // At least one digit on either side of the point is needed: "." and "-" fail, "5." and ".5"
  // pass.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // An exponent needs digits after its optional sign, so "1e" and "1e+" are refused.
    if (!is_digits(s.substr(i))) return false;
    i = s.size();
  }
  return i == s.size();
}

// Optional sign then digits; strtoll's ERANGE refuses values outside 64 bits, so
// "9223372036854775808" gives nothing and falls to the decimal test.
std::optional<std::int64_t> as_int64(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!is_digits(digits)) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  // `text` is not empty here, since an empty remainder already failed is_digits.
  std::string copy(text[0] == '+' ? text.substr(1) : text);
  long long value = std::strtoll(copy.c_str(), &end, 10);
  if (errno == ERANGE || *end != '\0') return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// Three key forms. "tags[]" appends to the array `tags`, so "tags[]=a" and "tags[]=b" give
// ["a","b"]. "labels[x]" sets member x of the object `labels`. Any other key sets the member
// directly and replaces an earlier value.
Status place(JsonValue& map, const std::string& key, JsonValue value) {
  if (key.size() >= 2 && key.ends_with("[]")) {
    std::string name = key.substr(0, key.size() - 2);
    auto it = map.find(name);
    if (it == map.end()) {
      map[name] = JsonValue::array();
    } else if (!it->is_array()) {
      return usage("`" + name + "` is given both as a list and not.");
    }
    map[name].push_back(std::move(value));
    return {};
  }
  auto open = key.find('[');
  // `outer` is the text before the first '[' and `inner` everything from there up to the final
  // ']'.
  if (key.ends_with("]") && open != std::string::npos) {
    std::string outer = key.substr(0, open);
    std::string inner = key.substr(open + 1, key.size() - open - 2);
    auto it = map.find(outer);
    if (it == map.end()) {
      map[outer] = JsonValue::object();
    } else if (!it->is_object()) {
      return usage("`" + outer + "` is given both as an object and not.");
    }
    map[outer][inner] = std::move(value);
    return {};
  }
  map[key] = std::move(value);
  return {};
}

// ASCII letters only; other bytes pass through unchanged.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Every "{placeholder}" of `names` in `path` replaced by the encoded value.
void replace_all(std::string& path, std::string_view placeholder, const std::string& value) {
  // The search resumes after the inserted value, so text inside the value is never searched again.
  for (size_t at = path.find(placeholder); at != std::string::npos;
       at = path.find(placeholder, at + value.size())) {
    path.replace(at, placeholder.size(), value);
  }
}

// The call as it will be sent.
struct Prepared {
  std::string method;
  std::string path;
  TextPairs query;
  std::optional<JsonValue> body;
  // Whether the path names a repository; `client` then prefers the client of that repository's
  // host.
  bool repo_related = false;
};

// A raw endpoint gets a leading "/" unless it starts with "/" or "http". The repository is looked
// up only when a '{' appears, and a failed lookup ends the command.
Result<Prepared> prepare_raw(const Context& ctx, const std::string& endpoint, JsonValue fields,
                             const std::optional<std::string>& method) {
  Prepared call;
  call.path = endpoint.starts_with("/") || endpoint.starts_with("http") ? endpoint
                                                                         : "/" + endpoint;
  if (call.path.find('{') != std::string::npos) {
    SKIV_TRY_ASSIGN(Repo repo, context::repo_from_remotes(ctx));
    std::string owner = client::encode_path_segment(repo.owner);
    std::string name = client::encode_path_segment(repo.name);
    // {owner} and {workspace} both take the owner; {name} and {repo} both take the repository
    // name.
    replace_all(call.path, "{owner}", owner);
    replace_all(call.path, "{workspace}", owner);
    replace_all(call.path, "{name}", name);
    replace_all(call.path, "{repo}", name);
  }
  // An explicit method is upper-cased; otherwise GET without fields and POST with them.
  call.method = method ? upper(*method) : fields.empty() ? "GET" : "POST";
  // GET and HEAD carry fields as query pairs; other methods send them as a JSON object body.
  if (call.method == "GET" || call.method == "HEAD") {
    for (auto& [key, value] : fields.items()) call.query.emplace_back(key, query_text(value));
  } else if (!fields.empty()) {
    call.body = std::move(fields);
  }
  // Tested on the endpoint as typed, so "repos/x" without its leading slash does not count.
  call.repo_related = endpoint.find("{owner}") != std::string::npos || endpoint.starts_with("/repos/");
  return call;
}

// Each path parameter is taken first from a field of that name. Failing that, owner, workspace and
// name come from the remotes. Any other missing one is a usage error.
Result<Prepared> prepare_operation(const Context& ctx, const Operation& op, JsonValue fields,
                                   const std::optional<std::string>& method) {
  Prepared call;
  call.path = std::string(op.path());
  // The lookup result, failure included, is kept so a second parameter reuses it and reports the
  // same reason.
  std::optional<Result<Repo>> repo;  // looked up once, when first needed
  for (const Param& param : op.params()) {
    if (!param.in_path()) continue;
    std::string name(param.name());
    std::string value;
    if (auto it = fields.find(name); it != fields.end()) {
      value = query_text(*it);
      // Removed so the value is not also sent as a query pair or body member.
      fields.erase(it);
    } else if (name == "owner" || name == "workspace" || name == "name") {
      if (!repo) repo = context::repo_from_remotes(ctx);
      if (!*repo) {
        return usage(std::string(op.name()) + " needs " + name + ": pass -f " + name +
                     "=... or --repo OWNER/NAME (" + repo->error().message + ")");
      }
      value = name == "name" ? (*repo)->name : (*repo)->owner;
    } else {
      return usage(std::string(op.name()) + " needs " + name + ": pass -f " + name + "=...");
    }
    replace_all(call.path, "{" + name + "}", client::encode_path_segment(value));
  }
  call.method = method ? upper(*method) : std::string(op.method());
  // A body is possible when the operation declares one or the method is POST, PATCH or PUT.
  bool takes_body = !op.body().empty() || call.method == "POST" || call.method == "PATCH" ||
                    call.method == "PUT";
  auto is_query_param = [&](const std::string& key) {
    for (const Param& p : op.params()) {
      if (!p.in_path() && p.name() == key) return true;
    }
    return false;
  };
  JsonValue body = JsonValue::object();
  for (auto& [key, value] : fields.items()) {
    // Fields go to the query when there is no body or when the operation lists them as non-path
    // parameters; the rest form the body.
    if (!takes_body || is_query_param(key)) {
      call.query.emplace_back(key, query_text(value));
    } else {
      body[key] = value;
    }
  }
  // An empty body is dropped only on GET; a POST with no fields still sends "{}".
  if (takes_body && !(body.empty() && call.method == "GET")) call.body = std::move(body);
  // Only an {owner} placeholder in the operation's path marks it as about a repository.
  call.repo_related = op.path().find("{owner}") != std::string_view::npos;
  return call;
}

// Split at the first colon, so a value may itself contain colons; name and value are trimmed.
Result<TextPairs> parse_headers(const std::vector<std::string>& headers) {
  TextPairs out;
  for (const std::string& header : headers) {
    auto colon = header.find(':');
    if (colon == std::string::npos) return usage("`" + header + "` is not KEY:VALUE.");
    out.emplace_back(std::string(textutil::trim(std::string_view(header).substr(0, colon))),
                     std::string(textutil::trim(std::string_view(header).substr(colon + 1))));
  }
  return out;
}

// The whole answer is printed as it is or through the --jq filter alone: no --json fields.
bool direct_output(const Context& ctx) { return !ctx.output.fields || ctx.output.fields->empty(); }

// Indent -1 is compact; strings with invalid UTF-8 get replacement characters instead of making
// the dump fail.
std::string dump(const JsonValue& value, int indent = -1) {
  return value.dump(indent, ' ', false, JsonValue::error_handler_t::replace);
}

// A 2xx answer printed straight from its text, without a generic value: as JSON with sorted
// keys, or through the --jq filter alone. False when the answer takes the general road.
Result<bool> print_direct(const Context& ctx, const Client& client, const Response& response,
                          jq::Prepared* filter) {
  // Returning false sends a blank answer down the general road, which prints nothing for it.
  if (textutil::is_blank(response.body)) return false;  // null, as the general road has it
  auto write = [&ctx](std::string_view piece) { return output::write_json(ctx.output, piece); };
  json_text::Verdict verdict = json_text::Verdict::json;
  if (filter != nullptr) {
    // On a terminal, strings from the filter are sanitised before they are written.
    auto texts =
        ctx.output.for_terminal() ? jq::TextResults::sanitised : jq::TextResults::as_they_are;
    SKIV_TRY_ASSIGN(verdict, jq::run_text(*filter, response.body, texts, write));
  } else {
    // Pretty layout only when standard output is a terminal.
    auto style = ctx.output.is_tty ? json_text::Style::pretty : json_text::Style::compact;
    SKIV_TRY_ASSIGN(verdict, json_text::print(response.body, style, write));
  }
  switch (verdict) {
    case json_text::Verdict::json:
      return true;
    case json_text::Verdict::too_deep:
      return std::unexpected(client::too_deep_error(client));
    case json_text::Verdict::not_json:
      break;
  }
  // --json and --jq ask for JSON: a filter run on a page of text would print null.
  if (ctx.output.json_mode()) return std::unexpected(client::not_json_error(client, response));
  // Not JSON and no JSON asked for: print_answer gets a null value and writes the text, trimmed
  // and sanitised.
  SKIV_TRY(print_answer(ctx, JsonValue(), response.body));
  return true;
}

// A 2xx answer that --silent keeps from being printed is read as a printed one would be (JSON
// nested too deep is refused, and --json or --jq want JSON), but no value is built from it.
Status check_unprinted(const Context& ctx, const Client& client, const Response& response) {
  switch (json_text::check(response.body)) {
    case json_text::Verdict::json:
      return {};
    case json_text::Verdict::too_deep:
      return std::unexpected(client::too_deep_error(client));
    case json_text::Verdict::not_json:
      break;
  }
  if (ctx.output.json_mode()) return std::unexpected(client::not_json_error(client, response));
  return {};
}

// Sends the call, page after page with --paginate, and prints what comes back. `filter` is
// the --jq filter, made ready, when the answer is printed straight from its text.
Status exchange(const Context& ctx, const cli::ApiArgs& args, const Client& client, Prepared call,
                const TextPairs& headers, std::optional<std::string> body, jq::Prepared* filter) {
  // Items gathered across every page for --slurp, printed once after the loop as one array.
  std::vector<JsonValue> slurped;
  std::string path = std::move(call.path);
  TextPairs query = std::move(call.query);
  // `sent` counts exchanges, so the loop stops at kMaxRequests even while pages remain.
  for (int sent = 1;; ++sent) {
    // Pages after the first go without a body.
    SKIV_TRY_ASSIGN(Response response, client.send(call.method, path, query, headers,
                                                   std::exchange(body, std::nullopt)));
    // With --include, each page's status line and headers, sanitised, come before its body, then a
    // blank line.
    if (args.include) {
      std::string head = "HTTP " + std::to_string(response.status) + "\n";
      for (auto& [name, value] : response.headers) {
        head += output::safe(ctx.output, name) + ": " + output::safe(ctx.output, value) + "\n";
      }
      SKIV_TRY(output::write_stdout(head + "\n"));
    }
    const bool ok = response.status >= 200 && response.status <= 299;
    // The direct road is taken only for a single unpaged 2xx answer; a false result (blank body)
    // falls through.
    if (ok && !args.paginate && !args.slurp && !args.silent && direct_output(ctx)) {
      SKIV_TRY_ASSIGN(bool printed, print_direct(ctx, client, response, filter));
      if (printed) return {};
    }
    // Without pages to follow, an answer not printed needs no value (blank: null, below).
    if (ok && args.silent && !args.paginate && !textutil::is_blank(response.body)) {
      return check_unprinted(ctx, client, response);
    }
    // A too-deep answer is an error here; a body that is not JSON decodes to nothing and the value
    // is null.
    SKIV_TRY_ASSIGN(auto decoded, client::read_body(client, response));
    JsonValue value = decoded ? std::move(*decoded) : JsonValue();
    // A JSON error body is printed unless silent; a text error body is not printed, only the
    // status error.
    if (response.status < 200 || response.status > 299) {
      if (!args.silent && !value.is_null())
        SKIV_TRY(output::write_json(ctx.output, dump(value) + "\n"));
      return std::unexpected(client.status_error(response));
    }
    // --json and --jq ask for JSON: a filter run on a page of text would print null.
    if (!decoded && ctx.output.json_mode()) {
      return std::unexpected(client::not_json_error(client, response));
    }
    // Computed from this page's headers and value and from the current path and query. Cursor and
    // page links keep the path and rewrite the query.
    auto next = args.paginate ? next_page(response, value, path, query) : std::nullopt;
    if (args.silent) {
      // Nothing to print, so nothing to gather either.
    } else if (args.slurp) {
      // page_items returns copies, so moving them leaves `value` as it was.
      for (auto& item : page_items(value)) slurped.push_back(std::move(item));
    } else {
      SKIV_TRY(print_answer(ctx, value, response.body));
    }
    if (!next) break;
    if (sent == kMaxRequests) {
      output::notice("Stopped after " + std::to_string(kMaxRequests) + " pages; there are more.\n");
      break;
    }
    // A Link address is an absolute URL with an empty query, so the previous query pairs are
    // dropped for it.
    path = std::move(next->path);
    query = std::move(next->query);
  }
  if (args.slurp && !args.silent) {
    // The empty raw body is unused, since an array value is never null; no items still print [].
    return print_answer(ctx, JsonValue(std::move(slurped)), "");
  }
  return {};
}

}  // namespace

// Strings go as they are, arrays comma-joined recursively, anything else as compact JSON:
// ["a",1,true] gives "a,1,true", null gives "null".
std::string query_text(const JsonValue& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ",";
      out += query_text(value[i]);
    }
    return out;
  }
  return dump(value);
}

// Checked in order: "@-" is standard input, "@path" the file's text, then true, false, null, a
// 64-bit integer, then a decimal. Anything else stays a string. "007" gives 7, "1.5e3" gives
// 1500.0, ".5" stays a string.
Result<JsonValue> typed_value(const std::string& text) {
  if (text == "@-") {
    SKIV_TRY_ASSIGN(std::string input, read_stdin());
    return JsonValue(std::move(input));
  }
  if (text.starts_with("@")) {
    SKIV_TRY_ASSIGN(std::string contents, read_named_file(text.substr(1)));
    return JsonValue(std::move(contents));
  }
  if (text == "true") return JsonValue(true);
  if (text == "false") return JsonValue(false);
  if (text == "null") return JsonValue(nullptr);
  if (auto integer = as_int64(text)) return JsonValue(*integer);
  if (!text.starts_with(".") && is_decimal(text)) {
    double number = std::strtod(text.c_str(), nullptr);
    // An exponent beyond double range yields infinity, so "1e999" is kept as the string.
    if (std::isfinite(number)) return JsonValue(number);
  }
  return JsonValue(text);
}

// Raw fields stay strings and are placed before typed ones. A typed field with the same plain key
// therefore replaces a raw one.
Result<JsonValue> field_map(const std::vector<std::string>& raw_fields,
                            const std::vector<std::string>& typed_fields) {
  JsonValue map = JsonValue::object();
  auto split = [](const std::string& arg) -> Result<std::pair<std::string, std::string>> {
    auto eq = arg.find('=');
    // Split at the first '=', so a value may contain '=' itself.
    if (eq == std::string::npos) return usage("`" + arg + "` is not KEY=VALUE.");
    return std::pair{arg.substr(0, eq), arg.substr(eq + 1)};
  };
  for (const std::string& arg : raw_fields) {
    SKIV_TRY_ASSIGN(auto kv, split(arg));
    SKIV_TRY(place(map, kv.first, JsonValue(kv.second)));
  }
  for (const std::string& arg : typed_fields) {
    SKIV_TRY_ASSIGN(auto kv, split(arg));
    SKIV_TRY_ASSIGN(JsonValue value, typed_value(kv.second));
    SKIV_TRY(place(map, kv.first, std::move(value)));
  }
  return map;
}

TextPairs with_query(TextPairs query, const std::string& name, const std::string& value) {
  // Every earlier pair of that name goes, and one pair is appended at the end.
  std::erase_if(query, [&](const auto& pair) { return pair.first == name; });
  query.emplace_back(name, value);
  return query;
}

// Looks first at a Link header and then at the body. A body with "next_cursor" or "next" repeats
// the path with a cursor pair. A "page" counter gives page+1 when "more" is true or fewer than
// total_count items have been covered.
std::optional<NextPage> next_page(const Response& response, const JsonValue& value,
                                  const std::string& path, const TextPairs& query) {
  for (auto& [name, header] : response.headers) {
    if (textutil::to_lower(name) != "link") continue;
    std::string_view rest = header;
    while (true) {
      auto comma = rest.find(',');
      // Each comma-separated link is split at semicolons: the address first, its parameters after.
      std::string_view part = rest.substr(0, comma);
      std::vector<std::string> pieces;
      for (size_t start = 0;;) {
        auto semi = part.find(';', start);
        pieces.emplace_back(part.substr(start, semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
      }
      std::string_view address = textutil::trim(pieces[0]);
      while (address.starts_with("<")) address.remove_prefix(1);
      while (address.ends_with(">")) address.remove_suffix(1);
      for (size_t i = 1; i < pieces.size(); ++i) {
        std::string mark(textutil::trim(pieces[i]));
        // Spaces are removed so `rel = "next"` also matches.
        std::erase(mark, ' ');
        // The query comes back empty because the address is a whole URL.
        if (mark == "rel=\"next\"") return NextPage{std::string(address), {}};
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    break;  // only the first Link header counts
  }
  if (value.is_object()) {
    for (const char* key : {"next_cursor", "next"}) {
      auto it = value.find(key);
      // Only a non-empty string counts; the first of next_cursor and next found wins.
      if (it != value.end() && it->is_string() && !it->get<std::string>().empty()) {
        return NextPage{path, with_query(query, "cursor", it->get<std::string>())};
      }
    }
    // Only non-negative integers count; a float, string or negative page is ignored.
    auto count = [&](const char* key) -> std::optional<std::uint64_t> {
      auto it = value.find(key);
      if (it == value.end() || !it->is_number_integer()) return std::nullopt;
      if (it->is_number_unsigned()) return it->get<std::uint64_t>();
      auto v = it->get<std::int64_t>();
      return v < 0 ? std::nullopt : std::optional<std::uint64_t>(v);
    };
    if (auto page = count("page")) {
      auto more = value.find("more");
      bool has_more = more != value.end() && more->is_boolean() && more->get<bool>();
      auto per_page = count("per_page");
      auto total = count("total_count");
      // A product too large for 64 bits is certainly not below the total.
      bool below = per_page && total &&
                   (*per_page == 0 || *page <= UINT64_MAX / *per_page) &&
                   *page * *per_page < *total;
      // Prevents page+1 from wrapping at the largest 64-bit value.
      if ((has_more || below) && *page < UINT64_MAX) {
        return NextPage{path, with_query(query, "page", std::to_string(*page + 1))};
      }
    }
  }
  return std::nullopt;
}

// An array page is its elements; an object page gives the first array under the listed keys, in
// that order. Failing those, the first array member in iteration order is used; any other value
// gives no items.
std::vector<JsonValue> page_items(const JsonValue& value) {
  if (value.is_array()) return value.get<std::vector<JsonValue>>();
  if (!value.is_object()) return {};
  for (const char* key : {"items", "hits", "check_runs", "deployments", "workflow_runs",
                          "environments"}) {
    auto it = value.find(key);
    if (it != value.end() && it->is_array()) return it->get<std::vector<JsonValue>>();
  }
  for (auto& [key, member] : value.items()) {
    if (member.is_array()) return member.get<std::vector<JsonValue>>();
  }
  return {};
}

Status print_answer(const Context& ctx, const JsonValue& value, std::string_view raw_body) {
  // --json or --jq mode prints the value through print_json, null included.
  if (ctx.output.json_mode()) return output::print_json(ctx.output, value);
  if (value.is_null()) {
    std::string_view body = textutil::trim_end(raw_body);
    if (body.empty()) return {};
    return output::write_stdout(output::safe(ctx.output, body) + "\n");
  }
  // Two-space indent on a terminal, compact otherwise, with one trailing newline.
  return output::write_json(ctx.output, dump(value, ctx.output.is_tty ? 2 : -1) + "\n");
}

// A repository call without --hostname uses the client of the resolved repository's host when
// --repo is given or the directory is inside git. Otherwise, or when resolving fails, it uses the
// context's client.
Result<Client> client(const Context& ctx, bool repo_related) {
  if (repo_related && !ctx.global.hostname &&
      (ctx.global.repo ||
       (git::may_be_inside_repository() && git::succeeds({"rev-parse", "--git-dir"})))) {
    if (auto found = context::resolve_repo(ctx)) return std::move(found->client);
  }
  return context::client(ctx);
}

Status run(const Context& ctx, cli::ApiArgs args) {
  if (args.list) return list_operations(ctx, textutil::to_lower(*args.list));
  if (!args.endpoint) {
    return usage("Say what to call: an operation's name, or a path. List them with --list.");
  }
  const std::string& endpoint = *args.endpoint;
  // A drive letter, colon and slash, such as "C:/repos/x", is how a rewritten leading slash looks.
  if (endpoint.size() >= 3 && std::isalpha(static_cast<unsigned char>(endpoint[0])) &&
      endpoint[1] == ':' && endpoint[2] == '/') {
    return usage("`" + endpoint +
                 "` is a Windows path: Git Bash rewrote a path starting with /. Leave the leading "
                 "slash off, or set MSYS_NO_PATHCONV=1.");
  }
  // The filter compiles while the call is made ready and the answer is on its way.
  std::optional<jq::Prepared> filter;
  // The same conditions under which exchange prints a 2xx answer straight from its text; otherwise
  // no filter is prepared here.
  if (ctx.output.jq && !args.paginate && !args.slurp && !args.silent && direct_output(ctx)) {
    filter.emplace(*ctx.output.jq);
  }
  SKIV_TRY_ASSIGN(JsonValue fields, field_map(args.raw_field, args.field));

  Prepared call;
  // A '/' means a raw path. A catalogue name means an operation. An unknown name with '_' is
  // refused with the part before the first '_' as the list hint: "get_rpo" suggests "--list get".
  // Any other word is a raw path, "user" becoming "/user".
  if (endpoint.find('/') != std::string::npos) {
    SKIV_TRY_ASSIGN(call, prepare_raw(ctx, endpoint, std::move(fields), args.method));
  } else if (const Operation* op = ops::find(endpoint)) {
    SKIV_TRY_ASSIGN(call, prepare_operation(ctx, *op, std::move(fields), args.method));
  } else if (auto underscore = endpoint.find('_'); underscore != std::string::npos) {
    return usage("No operation `" + endpoint + "`. List them: skiv api --list " +
                 endpoint.substr(0, underscore));
  } else {
    SKIV_TRY_ASSIGN(call, prepare_raw(ctx, endpoint, std::move(fields), args.method));
  }

  SKIV_TRY_ASSIGN(Client api_client, client(ctx, call.repo_related));
  SKIV_TRY_ASSIGN(TextPairs headers, parse_headers(args.header));
  std::optional<std::string> body;
  // An input body takes precedence: fields that would have formed the body are not sent, while
  // query fields still are.
  if (args.input) {
    if (*args.input == "-") {
      SKIV_TRY_ASSIGN(body, read_stdin());
    } else {
      SKIV_TRY_ASSIGN(body, read_named_file(*args.input));
    }
  } else if (call.body) {
    body = dump(*call.body);
  }
  return exchange(ctx, args, api_client, std::move(call), headers, std::move(body),
                  filter ? &*filter : nullptr);
}

}  // namespace skiv::commands::api
