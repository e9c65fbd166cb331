/*
 * Reads and writes the settings file config.json, whose directory comes from SKIV_CONFIG_DIR,
 * XDG_CONFIG_HOME, or HOME/USERPROFILE. Config::load reads the whole file and returns an empty
 * Config when the file is missing or blank. Otherwise it requires UTF-8 and hands the text to
 * Reader, a JSON reader that fills Config, HostConfig and UserConfig directly while enforcing
 * per-record key rules. config::render writes a Config back out using nested ObjectWriter objects.
 * save and update hold an flock on config.json.lock while a temporary file is written and renamed
 * over config.json. update also reads the file under that lock, so concurrent changes are applied
 * one after another.
 */
#include "config.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "env.hpp"
#include "fileio.hpp"
#include "textutil.hpp"

namespace skiv {
namespace {

// A reader of our own rather than a generic JSON parser: the file's rules (a record key given
// twice is an error, a map key given twice is not, null only for the optional texts) and
// messages that name line and column need a reader that knows which record it is in. Messages
// never quote a string value: a token written in the wrong place must not end up on screen.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The whole text must be a single Config object. Anything other than whitespace after its
  // closing brace is an error.
  Result<Config> read() {
    SKIV_TRY_ASSIGN(Config config, read_config());
    skip_ws();
    if (pos_ < text_.size()) return error("trailing characters");
    return config;
  }

 private:
  // Bounds the nesting of maps and lists, including nesting inside skipped unknown values, which
  // skip_value reads recursively.
  static constexpr int kMaxDepth = 128;

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;

  // Line and column (in characters) of the reader's position, both counted from 1.
  std::unexpected<Error> error(std::string_view what, std::size_t at) const {
    std::size_t line = 1, column = 1, pos = 0;
    // `at` may point past the text, so the count stops at the end of the text.
    while (pos < at && pos < text_.size()) {
      if (text_[pos] == '\n') {
        ++line;
        column = 1;
        ++pos;
      } else {
        // Continuation bytes belong to the character before them.
        if ((static_cast<unsigned char>(text_[pos]) & 0xC0) != 0x80) ++column;
        ++pos;
      }
    }
    return fail(std::string(what) + " at line " + std::to_string(line) + " column " +
                std::to_string(column));
  }
  std::unexpected<Error> error(std::string_view what) const { return error(what, pos_); }

  void skip_ws() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Returns -1 at the end of the text. The unsigned cast keeps bytes of 0x80 and above from
  // colliding with that -1.
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

  // What the value at the reader's position is, for "invalid type" messages.
  std::string found() const {
    // Callers have already passed expect_value, so anything here other than null, a boolean, a
    // string, a list or a map starts with '-' or a digit and is a number.
    switch (peek()) {
      case 'n': return "null";
      case 't':
      case 'f': return "boolean";
      case '"': return "string";
      case '[': return "sequence";
      case '{': return "map";
      default: return "number";
    }
  }

  std::unexpected<Error> invalid_type(std::string_view expected) const {
    return error("invalid type: " + found() + ", expected " + std::string(expected));
  }

  // Before a value: it must start here, not at the end of the text.
  Status expect_value() {
    skip_ws();
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    int c = peek();
    if (c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' ||
        (c >= '0' && c <= '9')) {
      return {};
    }
    return error("expected value");
  }

  bool at_null() { return text_.substr(pos_, 4) == "null"; }

  Status literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return error("expected value");
    pos_ += word.size();
    return {};
  }

  // Checks JSON number syntax without converting the number. "-", "1." and "1e" are rejected, with
  // the error placed at the number's start. A leading 0 takes no further digits, so in "012" the
  // "12" fails later at the separator check.
  Status number() {
    std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    auto digits = [&] {
      std::size_t from = pos_;
      while (peek() >= '0' && peek() <= '9') ++pos_;
      return pos_ - from;
    };
    if (peek() == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return error("invalid number", start);
    }
    if (peek() == '.') {
      ++pos_;
      if (digits() == 0) return error("invalid number", start);
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (digits() == 0) return error("invalid number", start);
    }
    return {};
  }

  // Reads exactly four hex digits of either case. For example, "00e9" gives 0xE9.
  Result<unsigned> hex4() {
    if (pos_ + 4 > text_.size()) return error("EOF while parsing a string");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_];
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return error("invalid escape");
      }
      value = value * 16 + digit;
      ++pos_;
    }
    return value;
  }

  // At an opening quote.
  Result<std::string> string() {
    // Bytes of 0x80 and above are copied unchanged. load has already checked that the text is
    // UTF-8, and raw bytes below 0x20 are rejected as JSON requires.
    if (peek() != '"') return invalid_type("a string");
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) return error("EOF while parsing a string");
      char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return error("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return error("EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          SKIV_TRY_ASSIGN(unsigned unit, hex4());
          char32_t code = unit;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return error("lone trailing surrogate in hex escape");
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return error("lone leading surrogate in hex escape");
            pos_ += 2;
            SKIV_TRY_ASSIGN(unsigned low, hex4());
            if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape");
            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          textutil::append_utf8(out, code);
          break;
        }
        default:
          // Steps back so the error's column points at the escape letter rather than the byte
          // after it.
          --pos_;
          return error("invalid escape");
      }
    }
  }

  // Null for an optional text.
  Result<std::optional<std::string>> optional_string() {
    // Only an optional text accepts null. Any other non-string value gives an "invalid type" error
    // that names what was found.
    SKIV_TRY(expect_value());
    if (at_null()) {
      pos_ += 4;
      return std::nullopt;
    }
    SKIV_TRY_ASSIGN(std::string text, string());
    return text;
  }

  Result<std::string> required_string() {
    SKIV_TRY(expect_value());
    return string();
  }

  // A value that is read and dropped (an unknown key); it must still be valid JSON.
  Status skip_value() {
    SKIV_TRY(expect_value());
    switch (peek()) {
      case '"': {
        SKIV_TRY(string());
        return {};
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      case '{':
        return members("a map", [&](const std::string&) { return skip_value(); });
      case '[': {
        if (++depth_ > kMaxDepth) return error("recursion limit exceeded");
        ++pos_;
        skip_ws();
        if (peek() == ']') {
          ++pos_;
          --depth_;
          return {};
        }
        while (true) {
          SKIV_TRY(skip_value());
          skip_ws();
          if (peek() == ',') {
            ++pos_;
            skip_ws();
            // A comma directly followed by ']' is rejected, as in JSON.
            if (peek() == ']') return error("trailing comma");
            continue;
          }
          if (peek() == ']') {
            ++pos_;
            --depth_;
            return {};
          }
          if (pos_ >= text_.size()) return error("EOF while parsing a list");
          return error("expected `,` or `]`");
        }
      }
      default: return number();
    }
  }

  // The members of an object at the reader's position; `member` reads each value after its
  // key and colon. `expected` names the object's kind for an invalid type.
  template <class Member>
  Status members(std::string_view expected, Member member) {
    // The depth is raised on entering the object and lowered at its closing brace, so it matches
    // the current nesting while members are read.
    SKIV_TRY(expect_value());
    if (peek() != '{') return invalid_type(expected);
    if (++depth_ > kMaxDepth) return error("recursion limit exceeded");
    ++pos_;
    skip_ws();
    if (peek() == '}') {
      ++pos_;
      --depth_;
      return {};
    }
    while (true) {
      skip_ws();
      if (pos_ >= text_.size()) return error("EOF while parsing an object");
      // Keys must be quoted strings, so {a: 1} is rejected here.
      if (peek() != '"') return error("key must be a string");
      SKIV_TRY_ASSIGN(std::string key, string());
      skip_ws();
      if (pos_ >= text_.size()) return error("EOF while parsing an object");
      if (peek() != ':') return error("expected `:`");
      ++pos_;
      SKIV_TRY(member(std::move(key)));
      skip_ws();
      if (peek() == ',') {
        ++pos_;
        skip_ws();
        if (peek() == '}') return error("trailing comma");
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        --depth_;
        return {};
      }
      if (pos_ >= text_.size()) return error("EOF while parsing an object");
      return error("expected `,` or `}`");
    }
  }

  // A record: each listed key at most once; `read` handles one listed key.
  template <class Read>
  Status record(std::string_view expected, std::initializer_list<std::string_view> keys,
                std::vector<bool>& seen, Read read) {
    // seen is indexed by each key's position in `keys`, so its size must equal the number of
    // listed keys. Keys that are not listed go to skip_value, so unknown keys are tolerated.
    return members(expected, [&](const std::string& key) -> Status {
      std::size_t index = 0;
      for (auto known : keys) {
        if (key == known) {
          if (seen[index]) return error("duplicate field `" + key + "`");
          seen[index] = true;
          return read(key);
        }
        ++index;
      }
      return skip_value();
    });
  }

  // A missing "token" and a null "token" both leave the token unset.
  Result<UserConfig> read_user() {
    UserConfig user;
    std::vector<bool> seen(1);
    SKIV_TRY(record("struct UserConfig", {"token"}, seen, [&](const std::string&) -> Status {
      SKIV_TRY_ASSIGN(user.token, optional_string());
      return {};
    }));
    return user;
  }

  Result<HostConfig> read_host() {
    HostConfig host;
    std::vector<bool> seen(4);
    SKIV_TRY(record("struct HostConfig", {"site", "api", "user", "users"}, seen,
                    [&](const std::string& key) -> Status {
                      if (key == "site") {
                        SKIV_TRY_ASSIGN(host.site, required_string());
                      } else if (key == "api") {
                        SKIV_TRY_ASSIGN(host.api, required_string());
                      } else if (key == "user") {
                        SKIV_TRY_ASSIGN(host.user, optional_string());
                      } else {
                        // In the users map a repeated name assigns again, so the last value for
                        // that name is the one kept.
                        return members("a map", [&](std::string name) -> Status {
                          SKIV_TRY_ASSIGN(host.users[std::move(name)], read_user());
                          return {};
                        });
                      }
                      return {};
                    }));
    // The end of the object is where a missing field is noticed.
    if (!seen[0]) return error("missing field `site`", pos_ - 1);
    if (!seen[1]) return error("missing field `api`", pos_ - 1);
    return host;
  }

  Result<Config> read_config() {
    Config config;
    std::vector<bool> seen(3);
    SKIV_TRY(record("struct Config", {"default_host", "hosts", "aliases"}, seen,
                    [&](const std::string& key) -> Status {
                      if (key == "default_host") {
                        SKIV_TRY_ASSIGN(config.default_host, optional_string());
                        return {};
                      }
                      if (key == "hosts") {
                        // A repeated host name is not an error, and the last definition replaces
                        // the earlier ones.
                        return members("a map", [&](std::string name) -> Status {
                          SKIV_TRY_ASSIGN(config.hosts[std::move(name)], read_host());
                          return {};
                        });
                      }
                      // Any key other than "default_host" and "hosts" that reaches this callback
                      // is "aliases". Alias values must be strings, and null is rejected.
                      return members("a map", [&](std::string name) -> Status {
                        SKIV_TRY_ASSIGN(config.aliases[std::move(name)], required_string());
                        return {};
                      });
                    }));
    return config;
  }
};

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Writes objects member by member at a given depth: "{", one "key": value per line, "}".
class ObjectWriter {
 public:
  ObjectWriter(std::string& out, int depth) : out_(out), depth_(depth) {}

  // Opens the member and leaves the value to the caller.
  void key(std::string_view name) {
    // The first key opens the object, and each later key is separated from the previous value by a
    // comma and a newline. Members are indented two spaces per level.
    out_ += first_ ? "{\n" : ",\n";
    first_ = false;
    out_.append(static_cast<std::size_t>(depth_ + 1) * 2, ' ');
    write_string(out_, name);
    out_ += ": ";
  }
  void text(std::string_view name, std::string_view value) {
    key(name);
    write_string(out_, value);
  }
  void close() {
    // An object with no keys is written as "{}" on one line.
    if (first_) {
      out_ += "{}";
      return;
    }
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    out_ += '}';
  }
  int depth() const { return depth_; }

 private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

std::string system_reason(int err) { return std::strerror(err); }

// A file that does not exist is not an error: the result is empty text with `missing` set. Any
// other open failure is an error that names the path.
Result<std::string> read_whole(const std::string& path, bool& missing) {
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return std::string();
    }
    return fail("Could not read " + path + ": " + system_reason(errno));
  }
  auto text = fileio::read_all(fd);
  ::close(fd);
  if (!text) return fail("Could not read " + path + ": " + text.error().message);
  return text;
}

}  // namespace

namespace config {

Result<std::string> path() {
  namespace fs = std::filesystem;
  fs::path dir;
  // SKIV_CONFIG_DIR is used as the directory itself. XDG_CONFIG_HOME=/x gives /x/skiv/config.json.
  // An empty value for either variable counts as unset.
  if (auto own = env::get("SKIV_CONFIG_DIR"); own && !own->empty()) {
    dir = *own;
  } else if (auto xdg = env::get("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    dir = fs::path(*xdg) / "skiv";
  } else {
    auto home = env::get("HOME");
    // USERPROFILE is consulted only when HOME is not set at all.
    if (!home) home = env::get("USERPROFILE");
    if (!home) return fail("No home directory to keep settings in. Set SKIV_CONFIG_DIR.");
    dir = fs::path(*home) / ".config" / "skiv";
  }
  return (dir / "config.json").string();
}

Result<Config> parse(std::string_view text) { return Reader(text).read(); }

// Keys appear in a fixed order. "hosts", "aliases" and each host's "users" are always written, as
// "{}" when empty, while default_host, user and token are omitted when unset instead of being
// written as null. The output parses back with parse.
std::string render(const Config& config) {
  std::string out;
  ObjectWriter top(out, 0);
  if (config.default_host) top.text("default_host", *config.default_host);
  top.key("hosts");
  ObjectWriter hosts(out, 1);
  for (auto& [name, host] : config.hosts) {
    hosts.key(name);
    ObjectWriter record(out, 2);
    record.text("site", host.site);
    record.text("api", host.api);
    if (host.user) record.text("user", *host.user);
    record.key("users");
    ObjectWriter users(out, 3);
    for (auto& [user_name, user] : host.users) {
      users.key(user_name);
      ObjectWriter user_record(out, 4);
      if (user.token) user_record.text("token", *user.token);
      user_record.close();
    }
    users.close();
    record.close();
  }
  hosts.close();
  top.key("aliases");
  ObjectWriter aliases(out, 1);
  for (auto& [name, expansion] : config.aliases) aliases.text(name, expansion);
  aliases.close();
  top.close();
  out += '\n';
  return out;
}

}  // namespace config

Result<Config> Config::load() {
  SKIV_TRY_ASSIGN(std::string path, config::path());
  bool missing = false;
  SKIV_TRY_ASSIGN(std::string text, read_whole(path, missing));
  // A missing or whitespace-only file gives a default Config, so a first run needs no file on
  // disk.
  if (missing) return Config{};
  // The UTF-8 check runs before parsing, so Reader::string can copy non-ASCII bytes without
  // checking them.
  if (!textutil::is_utf8(text)) return fail("Could not read " + path + ": the file is not UTF-8 text");
  if (textutil::is_blank(text)) return Config{};
  auto parsed = config::parse(text);
  if (!parsed) return fail(path + " is not valid: " + parsed.error().message);
  return parsed;
}

namespace {

// The exclusive lock of the configuration: config.json.lock beside the file, held with flock
// from the read to the rename, so runs that change the file at once queue instead of each
// writing back what it read and losing the others' changes. The lock file itself stays.
class FileLock {
 public:
  static Result<FileLock> take(const std::string& path) {
    // The lock file lives beside config.json, so the directory has to exist before the lock can be
    // created.
    SKIV_TRY(make_parent(path));
    std::string lock_path = path + ".lock";
    // O_NOFOLLOW makes the open fail if the lock path is a symbolic link.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("Could not lock " + path + ": " + system_reason(errno));
    // Waits until every other holder of the lock has released it. An interrupted wait is retried,
    // and any other failure closes the descriptor.
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail("Could not lock " + path + ": " + system_reason(err));
    }
    return FileLock(fd);
  }
  // The moved-from lock is left holding -1, so its destructor does not close the descriptor, and
  // with it the lock, that now belongs to the new object.
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  static Status make_parent(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(path).parent_path();
    // A path with no directory part needs no directory to be created.
    if (dir.empty()) return {};
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("Could not make " + dir.string() + ": " + ec.message());
    return {};
  }
  int fd_;
};

// Writes the file whole with the lock held: a temporary file of a fixed name (the lock makes
// it this run's alone, and a run killed mid-save leaves at most that one file, replaced by the
// next save), made new 0600 without following a link, then renamed over config.json.
Status write_locked(const std::string& path, const Config& config) {
  std::string text = config::render(config);
  std::string temp = path + ".tmp";
  // A leftover temporary file is removed first, because the O_EXCL open below fails if one exists.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return fail("Could not write " + temp + ": " + system_reason(errno));
  }
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Could not write " + path + ": " + system_reason(errno));
  auto give_up = [&](const std::string& reason) {
    ::unlink(temp.c_str());
    return fail("Could not write " + temp + ": " + reason);
  };
  // The mode given to open is reduced by the umask, and fchmod then sets exactly 0600.
  if (::fchmod(fd, 0600) != 0) {
    int err = errno;
    ::close(fd);
    return give_up(system_reason(err));
  }
  if (auto written = fileio::write_all(fd, text); !written) {
    ::close(fd);
    return give_up(written.error().message);
  }
  // A failure of close counts as a failed write, and the temporary file is removed.
  if (::close(fd) != 0) return give_up(system_reason(errno));
  // config.json is replaced only by rename, so a reader sees either the old file or the complete
  // new one. If the rename fails, the temporary file is removed.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("Could not write " + path + ": " + system_reason(err));
  }
  return {};
}

}  // namespace

// Writes this Config as it is, without reading the file again, so changes other runs saved since
// this Config was loaded are overwritten.
Status Config::save() const {
  SKIV_TRY_ASSIGN(std::string path, config::path());
  SKIV_TRY_ASSIGN(FileLock lock, FileLock::take(path));
  return write_locked(path, *this);
}

// The lock is held from the read to the rename. If `change` fails, nothing is written, and on
// success the saved Config is returned.
Result<Config> Config::update(const std::function<Status(Config&)>& change) {
  SKIV_TRY_ASSIGN(std::string path, config::path());
  SKIV_TRY_ASSIGN(FileLock lock, FileLock::take(path));
  SKIV_TRY_ASSIGN(Config config, load());
  SKIV_TRY(change(config));
  SKIV_TRY(write_locked(path, config));
  return config;
}

}  // namespace skiv
