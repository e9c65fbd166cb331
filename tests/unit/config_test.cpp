/*
 * Checks the settings reader, writer, path lookup and file handling. config::parse must refuse bad
 * text with a line and column, skip unknown keys, keep the later of two equal map keys and read
 * null as absent. config::render gives a fixed layout that parses back to an equal Config. The
 * ConfigFile fixture points SKIV_CONFIG_DIR at a directory that does not exist yet, so
 * Config::load and save are seen creating it, writing a 0600 file and leaving only that file and
 * its lock behind.
 */
#include "config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "support/sandbox.hpp"
#include "support/scoped.hpp"

namespace skiv {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Folds success and failure into one string so a single EXPECT_EQ covers both; a good result is
// rendered, so any difference in the parsed Config shows up as a difference in text.
std::string describe(const Result<Config>& r) {
  if (!r) return "error: " + r.error().message;
  return config::render(*r);
}

// Columns count characters. In the first case, column 29 lands on the brace that closes the host
// object, so a missing field is reported where its object ends. In the last case, é is one
// character but two bytes, so the 3 sits at column 19, not 20.
TEST(ConfigReader, RefusesBadFilesNamingTheFaultWithLineAndColumn) {
  const struct {
    std::string_view text;
    std::string_view want;
  } kCases[] = {
      {R"({"hosts": {"h": {"site": "s"}}})", "missing field `api` at line 1 column 29"},
      {R"({"hosts": {"h": {"api": "a"}}})", "missing field `site` at line 1 column 28"},
      {"{\n  \"hosts\": {\n    \"h\": {\n      \"site\": \"s\"\n    }\n  }\n}",
       "missing field `api` at line 5 column 5"},
      {R"({"hosts": {}, "hosts": {}})", "duplicate field `hosts` at line 1 column 23"},
      {R"({"hosts": {"a": {"site": "s", "api": "a", "site": "t"}}})",
       "duplicate field `site` at line 1 column 50"},
      {R"({"hosts": {"a": {"site": "s", "api": "a", "users": {"u": {"token": "t", "token": "t"}}}}})",
       "duplicate field `token` at line 1 column 81"},
      {R"({"hosts": null})", "invalid type: null, expected a map at line 1 column 11"},
      {R"({"aliases": null})", "invalid type: null, expected a map at line 1 column 13"},
      {R"({"hosts": {"a": {"site": "s", "api": "a", "users": null}}})",
       "invalid type: null, expected a map at line 1 column 52"},
      {"[]", "invalid type: sequence, expected struct Config at line 1 column 1"},
      {"3", "invalid type: number, expected struct Config at line 1 column 1"},
      {R"({"hosts": {"h": 3}})", "invalid type: number, expected struct HostConfig at line 1 column 17"},
      // The value is not quoted back: it may well be a token put in the wrong place.
      {R"({"hosts": {"h": {"site": "s", "api": "a", "users": {"u": "secret"}}}})",
       "invalid type: string, expected struct UserConfig at line 1 column 58"},
      {R"({"default_host": 5})", "invalid type: number, expected a string at line 1 column 18"},
      {R"({"hosts": {"h": {"site": null, "api": "a"}}})",
       "invalid type: null, expected a string at line 1 column 26"},
      {R"({"aliases": {"co": null}})", "invalid type: null, expected a string at line 1 column 20"},
      {R"({"aliases": {"co": true}})", "invalid type: boolean, expected a string at line 1 column 20"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {R"({"hosts": {)", "EOF while parsing an object at line 1 column 12"},
      {R"({"aliases": {"co": "a\qb"}})", "invalid escape at line 1 column 23"},
      {R"({"aliases": {"co": "a)", "EOF while parsing a string at line 1 column 22"},
      {"{\"aliases\": {\"co\": \"a\tb\"}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22"},
      {R"({"other": [1, 2,]})", "trailing comma at line 1 column 17"},
      {R"({"other": 01})", "expected `,` or `}` at line 1 column 12"},
      {R"({"other": tru})", "expected value at line 1 column 11"},
      {R"({"default_host": "h" "x"})", "expected `,` or `}` at line 1 column 22"},
      {R"({"hosts" {}})", "expected `:` at line 1 column 10"},
      {R"({hosts: {}})", "key must be a string at line 1 column 2"},
      {R"({"aliases": {"x": "\ud800"}})", "lone leading surrogate in hex escape at line 1 column 26"},
      // Columns count characters, not bytes.
      {R"({"é": 1, "hosts": 3})", "invalid type: number, expected a map at line 1 column 19"},
  };
  for (auto [text, want] : kCases) {
    EXPECT_EQ(describe(config::parse(text)), "error: " + std::string(want)) << text;
  }
}

// The brackets sit under a key the reader otherwise skips, so the depth limit must hold even for
// values it throws away; 100000 levels would exhaust the stack of an unbounded recursive reader.
TEST(ConfigReader, DeepNestingInAnIgnoredKeyIsRefusedNotACrash) {
  std::string deep = R"({"other": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto r = config::parse(deep);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("recursion limit exceeded at line 1")) << r.error().message;
}

// version, extra and note are unknown keys at different depths and are skipped. h.example and co
// repeat inside maps and the later entry wins, unlike a repeated field of one record, which the
// first test refuses. null for default_host, user and token means unset.
TEST(ConfigReader, IgnoresUnknownKeysKeepsTheLaterMapKeyAndReadsNullAsAbsent) {
  auto r = config::parse(R"({
    "version": [1, {"deep": [true, false, null, -1.5e3, "x"]}],
    "default_host": null,
    "hosts": {
      "h.example": {"site": "https://old", "api": "https://api.old"},
      "h.example": {"site": "https://h.example", "api": "https://api.h.example", "user": null,
                    "extra": {"a": 1},
                    "users": {"ann": {"token": null, "note": "x"}, "bob": {"token": "t\u00e9\n"}}}
    },
    "aliases": {"co": "pr checkout", "co": "pr view"}
  })");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->default_host, std::nullopt);
  ASSERT_EQ(r->hosts.size(), 1u);
  const HostConfig& host = r->hosts.at("h.example");
  EXPECT_EQ(host.site, "https://h.example");
  EXPECT_EQ(host.api, "https://api.h.example");
  EXPECT_EQ(host.user, std::nullopt);
  EXPECT_EQ(host.users.at("ann").token, std::nullopt);
  EXPECT_EQ(host.users.at("bob").token, "t\xC3\xA9\n");
  EXPECT_EQ(r->aliases, (std::map<std::string, std::string>{{"co", "pr view"}}));
}

TEST(ConfigReader, EmptyObjectIsTheEmptyConfiguration) {
  auto r = config::parse("{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Config{});
}

// hosts and aliases are written even when empty, while default_host is left out when unset.
TEST(ConfigWriter, EmptyConfigurationIsFourLines) {
  EXPECT_EQ(config::render(Config{}), "{\n  \"hosts\": {},\n  \"aliases\": {}\n}\n");
}

// Maps sort by bytes, not by insertion: a.example comes before b.example, Z (0x5A) before é (first
// byte 0xC3), and Ann before zed. Host fields keep the order site, api, user, users. An unset user
// is omitted, and a user without a token renders as {}. The quote, backslash and byte 0x01 come
// out escaped.
TEST(ConfigWriter, WritesKeysInRecordOrderAndMapsSortedByBytes) {
  Config c;
  c.default_host = "b.example";
  c.hosts["b.example"] = {"https://b.example", "https://api.b.example", "zed",
                          {{"zed", {}}, {"Ann", {"tok\"\\\x01"}}}};
  c.hosts["a.example"] = {"http://a.example", "http://api.a.example", std::nullopt, {}};
  c.aliases["é"] = "!echo \"$1\"";
  c.aliases["Z"] = "issue list";
  EXPECT_EQ(config::render(c), R"({
  "default_host": "b.example",
  "hosts": {
    "a.example": {
      "site": "http://a.example",
      "api": "http://api.a.example",
      "users": {}
    },
    "b.example": {
      "site": "https://b.example",
      "api": "https://api.b.example",
      "user": "zed",
      "users": {
        "Ann": {
          "token": "tok\"\\\u0001"
        },
        "zed": {}
      }
    }
  },
  "aliases": {
    "Z": "issue list",
    "é": "!echo \"$1\""
  }
}
)");
  // Reading the rendered text back must give a Config equal to the one that was rendered.
  auto back = config::parse(config::render(c));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, c);
}

// Empty SKIV_CONFIG_DIR and XDG_CONFIG_HOME are passed over, but an empty HOME is still used and
// gives a relative path. HOME wins over USERPROFILE, and a trailing slash does not double. Only
// with none of the four set is there an error.
TEST(ConfigPath, FollowsConfigDirThenXdgThenHome) {
  const struct {
    std::map<std::string, std::optional<std::string>> set;
    std::string_view want;
  } kCases[] = {
      {{{"SKIV_CONFIG_DIR", "/c"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/c/config.json"},
      {{{"SKIV_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/skiv/config.json"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, "/h/.config/skiv/config.json"},
      {{{"HOME", ""}}, ".config/skiv/config.json"},
      {{{"USERPROFILE", "/u"}}, "/u/.config/skiv/config.json"},
      {{{"HOME", "/h"}, {"USERPROFILE", "/u"}}, "/h/.config/skiv/config.json"},
      {{{"SKIV_CONFIG_DIR", "/c/"}}, "/c/config.json"},
      {{}, "error: No home directory to keep settings in. Set SKIV_CONFIG_DIR."},
  };
  for (auto& c : kCases) {
    // Clearing all four first keeps the real environment and earlier cases from deciding the
    // result; env is declared after clean so its settings apply on top.
    ScopedEnv clean({{"SKIV_CONFIG_DIR", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}});
    ScopedEnv env(c.set);
    auto r = config::path();
    EXPECT_EQ(r ? *r : "error: " + r.error().message, c.want) << testing::PrintToString(c.set);
  }
}

// Members are built in declaration order, each from the one before: dir, then config_dir three
// levels below it, then file, then env pointing SKIV_CONFIG_DIR there. config_dir does not exist
// at first, so tests see it created, or not.
class ConfigFile : public testing::Test {
 protected:
  TempDir dir;
  std::string config_dir = dir / "deep/er/skiv";
  std::string file = config_dir + "/config.json";
  ScopedEnv env{{{"SKIV_CONFIG_DIR", config_dir}}};

  // Masking with 0777 keeps only the permission bits, so the file-type bits do not spoil a
  // comparison with 0600.
  static unsigned mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  // Sorted so the result does not depend on directory order; it shows that no temporary file is
  // left beside config.json and its lock.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(config_dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A missing file loads as empty without the directory being made; each blank text, the multibyte
// one included, loads as empty too.
TEST_F(ConfigFile, MissingOrBlankFileLoadsEmptyAndCreatesNothing) {
  auto missing = Config::load();
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(*missing, Config{});
  EXPECT_FALSE(std::filesystem::exists(config_dir));
  for (std::string blank : {"", " \n\t\r\n", "\xE2\x80\x83\n"}) {
    write_file(file, blank);
    auto r = Config::load();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, Config{});
  }
}

// Unparsable text is reported as "is not valid" with the reader's message. Bytes that are not
// UTF-8, and a directory in the file's place, are reported as "Could not read", the latter with
// the system's own wording.
TEST_F(ConfigFile, LoadFailuresNameTheFile) {
  write_file(file, "{\"hosts\": {\"h\": {\"site\": \"s\"}}}");
  EXPECT_EQ(describe(Config::load()), "error: " + file + " is not valid: missing field `api` at line 1 column 29");
  write_file(file, "{\"aliases\": {\"x\": \"\xFF\"}}");
  EXPECT_EQ(describe(Config::load()), "error: Could not read " + file + ": the file is not UTF-8 text");
  std::filesystem::remove(file);
  std::filesystem::create_directories(file);
  EXPECT_EQ(describe(Config::load()), "error: Could not read " + file + ": Is a directory");
}

TEST_F(ConfigFile, SaveMakesTheDirectoryAndAPrivateFileThenLoadsBack) {
  Config c;
  c.hosts["h.example"] = {"https://h.example", "https://api.h.example", "ann", {{"ann", {"tok"}}}};
  c.aliases["co"] = "pr checkout";
  auto saved = c.save();
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(read_file(file), config::render(c));
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(listing(), (std::vector<std::string>{"config.json", "config.json.lock"}));
  auto loaded = Config::load();
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, c);
}

// version has no place in Config, so a load followed by a save drops it. The 0644 file comes back
// as 0600, so the old mode is not kept.
TEST_F(ConfigFile, SaveDropsUnknownKeysAndReplacesALooseFileWithAPrivateOne) {
  write_file(file, R"({"version": 2, "aliases": {"co": "pr checkout"}})");
  ::chmod(file.c_str(), 0644);
  auto loaded = Config::load();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->save());
  EXPECT_EQ(read_file(file), "{\n  \"hosts\": {},\n  \"aliases\": {\n    \"co\": \"pr checkout\"\n  }\n}\n");
  EXPECT_EQ(mode(file), 0600u);
}

TEST_F(ConfigFile, LeftoverTemporaryFileNeverReceivesTheToken) {
  // A file left under the temporary name, readable by all, and a link from that name to a
  // file elsewhere: the save makes its own file in their place and writes through neither.
  std::string leftover = config_dir + "/config.json.tmp";
  std::string elsewhere = dir / "elsewhere";
  write_file(elsewhere, "old");
  Config c;
  c.hosts["h"] = {"https://h", "https://api.h", "u", {{"u", {"secret-token"}}}};
  // Two rounds run in one directory: first a readable regular file at the temporary name, then a
  // symlink there. The first round's listing shows the temporary name gone, which is what lets
  // create_symlink succeed in the second round.
  for (bool link : {false, true}) {
    if (link) {
      std::filesystem::create_symlink(elsewhere, leftover);
    } else {
      write_file(leftover, "old");
      ::chmod(leftover.c_str(), 0644);
    }
    ASSERT_TRUE(c.save());
    EXPECT_EQ(read_file(file), config::render(c));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(read_file(elsewhere), "old");
    EXPECT_EQ(listing(), (std::vector<std::string>{"config.json", "config.json.lock"}));
  }
}

TEST_F(ConfigFile, SaveFailuresLeaveTheOldFileAndNoTemporaryFile) {
  // The directory cannot be made where a regular file stands in the way.
  write_file(dir / "blocker", "x");
  {
    // In its own block so that the fixture's SKIV_CONFIG_DIR is back in force for the second half.
    ScopedEnv blocked({{"SKIV_CONFIG_DIR", dir / "blocker/skiv"}});
    auto r = Config{}.save();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Could not make " + (dir / "blocker/skiv") + ": Not a directory");
  }
  // config.json is a directory with something in it: the rename fails.
  std::filesystem::create_directories(file + "/inside");
  auto r = Config{}.save();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Could not write " + file + ": Is a directory");
  EXPECT_EQ(r.error().kind, ErrorKind::Failed);
  // The failed rename leaves no temporary file behind; only the config.json directory and the lock
  // remain.
  EXPECT_EQ(listing(), (std::vector<std::string>{"config.json", "config.json.lock"}));
}

// a is saved first so every load finds a file. Each thread then saves and loads 200 times, and
// every load must equal a or b whole. Values of 20000 and 30000 bytes make each write long enough
// for the threads to overlap.
TEST_F(ConfigFile, TwoWritersAtOnceNeverLeaveABrokenFile) {
  Config a, b;
  a.aliases["a"] = std::string(20000, 'a');
  b.hosts["b"] = {"https://b", "https://api.b", "u", {{"u", {std::string(30000, 'b')}}}};
  ASSERT_TRUE(a.save());
  std::atomic<bool> broken = false;
  auto writer = [&](const Config& c) {
    for (int i = 0; i < 200; ++i) {
      if (!c.save()) broken = true;
      auto now = Config::load();
      if (!now || (*now != a && *now != b)) broken = true;
    }
  };
  std::thread first(writer, std::cref(a));
  std::thread second(writer, std::cref(b));
  first.join();
  second.join();
  EXPECT_FALSE(broken);
  EXPECT_EQ(listing(), (std::vector<std::string>{"config.json", "config.json.lock"}));
}

}  // namespace
}  // namespace skiv
