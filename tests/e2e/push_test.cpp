// `skiv push` end to end: the real binary against Debian's docker-registry on a loopback port
// (with token auth and without), read back with skopeo; a stand-in `docker` script on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "image/image.hpp"
#include "process.hpp"
#include "registry/credential.hpp"
#include "support/local_registry.hpp"
#include "support/restricted.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/tar_writer.hpp"
#include "support/terminal_job.hpp"

namespace skiv::test::push_e2e {
namespace {

constexpr const char* kToken = "skiv-registry-secret-4711";

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string out(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint64_t v = gen();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// A `docker save` archive: one uncompressed 11 MiB layer, named twice in the manifest.
struct DockerArchive {
  std::string layer = TarWriter().file("data.bin", random_bytes(11 * 1024 * 1024, 7)).finish();
  std::string bytes;
  DockerArchive() {
    std::string config = JsonValue{{"architecture", "amd64"},
                                   {"os", "linux"},
                                   {"rootfs", {{"type", "layers"},
                                               {"diff_ids", {digest_of(layer), digest_of(layer)}}}}}
                             .dump();
    bytes = TarWriter()
                .file("cfg.json", config)
                .file("l1/layer.tar", layer)
                .file("manifest.json",
                      JsonValue::array({{{"Config", "cfg.json"}, {"Layers", {"l1/layer.tar", "l1/layer.tar"}}}}).dump())
                .finish();
  }
};

// An OCI archive whose one layer is already gzip.
struct OciArchive {
  std::string layer = gzip(TarWriter().file("hello.txt", "hello from an OCI layer\n").finish());
  std::string manifest, bytes;
  OciArchive() {
    std::string config = JsonValue{{"architecture", "amd64"}, {"os", "linux"},
                                   {"rootfs", {{"type", "layers"}, {"diff_ids", {digest_of(gunzip(layer))}}}}}
                             .dump();
    manifest = JsonValue{{"schemaVersion", 2},
                         {"mediaType", image::kOciManifest},
                         {"config", {{"mediaType", "application/vnd.oci.image.config.v1+json"},
                                     {"digest", digest_of(config)}, {"size", config.size()}}},
                         {"layers", {{{"mediaType", image::kOciGzipLayer}, {"digest", digest_of(layer)},
                                      {"size", layer.size()}}}}}
                   .dump(2);
    auto blob = [](const std::string& b) { return "blobs/sha256/" + digest_of(b).substr(7); };
    JsonValue index = {{"schemaVersion", 2},
                       {"manifests", {{{"mediaType", image::kOciManifest}, {"digest", digest_of(manifest)},
                                       {"size", manifest.size()}}}}};
    bytes = TarWriter()
                .file("oci-layout", R"({"imageLayoutVersion":"1.0.0"})")
                .file(blob(config), config)
                .file(blob(layer), layer)
                .file(blob(manifest), manifest)
                .file("index.json", index.dump())
                .finish();
  }
};

struct PushBox {
  Sandbox box;
  std::string tmp = box.path("tmp");
  PushBox() {
    std::filesystem::create_directories(tmp);
    box.env["TMPDIR"] = tmp;
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = box.path(name);
    write_file(path, bytes);
    return path;
  }
  bool tmp_is_empty() const { return std::filesystem::is_empty(tmp); }
  // Docker's stored login for a registry that is no host of the service.
  void docker_login(const std::string& registry) {
    std::filesystem::create_directories(box.path(".docker"));
    write(".docker/config.json",
          JsonValue{{"auths", {{registry, {{"auth", registry::base64_encode("u:p")}}}}}}.dump());
  }
};

RunResult skopeo(const LocalRegistry& registry, std::vector<std::string> args, const std::string& home) {
  std::vector<std::string> argv = {"skopeo", "--policy", registry.policy_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {{"PATH", "/usr/bin:/bin"}, {"HOME", home}});
}

TEST(PushE2E, DockerArchiveToATokenRegistry) {
  LocalRegistry registry(LocalRegistry::Auth::token, kToken);
  ASSERT_TRUE(registry.started()) << registry.log();
  PushBox p;
  DockerArchive archive;
  std::string tar = p.write("img.tar", archive.bytes);
  std::string target = registry.host() + "/team/app:1";
  auto r = p.box.run({"push", "--archive", tar, "--as", target, "--chunk-size", "5MB"},
                     {{"SKIV_TOKEN", kToken}, {"SKIV_HOST", registry.host()}, {"SKIV_DEBUG", "1"}});
  ASSERT_EQ(r.status, 0) << r.err << registry.log();
  auto lines = r.out;
  EXPECT_TRUE(lines.starts_with("Reading " + tar + "\n"
                                "Compressed 2 layer(s) saved uncompressed, and wrote the image a manifest naming them\n"
                                "Pushing to " + target + "\n"))
      << lines;
  EXPECT_NE(lines.find("  config sha256:"), std::string::npos);
  EXPECT_NE(lines.find("uploaded in 3 chunks\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("  layer ") , lines.rfind("  layer ")) << "the duplicate layer is uploaded once";
  EXPECT_NE(r.err.find("    chunk 3/3"), std::string::npos) << r.err;
  // Only one layer file was made: the duplicate was compressed once.
  EXPECT_TRUE(p.tmp_is_empty());
  // The token never shows, even with the debug trace on.
  EXPECT_EQ(r.out.find(kToken), std::string::npos);
  EXPECT_EQ(r.err.find(kToken), std::string::npos);

  std::size_t at = lines.find("digest: ");
  ASSERT_NE(at, std::string::npos);
  std::string digest = lines.substr(at + 8, 71);
  auto inspected = skopeo(registry, {"inspect", "--tls-verify=false", "--creds=skiv:" + std::string(kToken),
                                     "docker://" + target},
                          p.box.home());
  ASSERT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_EQ(JsonValue::parse(inspected.out)["Digest"], digest);

  std::string out_dir = p.box.path("copied");
  auto copied = skopeo(registry, {"copy", "--src-tls-verify=false", "--src-creds=skiv:" + std::string(kToken),
                                  "docker://" + target, "dir:" + out_dir},
                       p.box.home());
  ASSERT_EQ(copied.status, 0) << copied.err;
  JsonValue manifest = JsonValue::parse(read_file(out_dir + "/manifest.json"));
  ASSERT_EQ(manifest["layers"].size(), 2u);
  std::string layer_digest = manifest["layers"][0]["digest"];
  EXPECT_EQ(manifest["layers"][1]["digest"], layer_digest);
  EXPECT_EQ(gunzip(read_file(out_dir + "/" + layer_digest.substr(7))), archive.layer);
}

TEST(PushE2E, TheProgramsTokenGoesOnlyToItsOwnRegistries) {
  LocalRegistry registry(LocalRegistry::Auth::token, kToken);
  ASSERT_TRUE(registry.started()) << registry.log();
  PushBox p;
  std::string tar = p.write("img.tar", OciArchive().bytes);
  // SKIV_TOKEN is set, but the registry is not one of the service's hosts.
  auto r = p.box.run({"push", "--archive", tar, "--as", registry.host() + "/team/app"}, {{"SKIV_TOKEN", kToken}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skiv: No token for " + registry.host() +
                       ". Sign in with `skiv auth login`, set SKIV_TOKEN, or pass one with --token-stdin.\n");
  EXPECT_TRUE(p.tmp_is_empty());

  // Docker's stored login for the host is used instead.
  std::filesystem::create_directories(p.box.path(".docker"));
  p.write(".docker/config.json",
          JsonValue{{"auths", {{"http://" + registry.host(), {{"auth", registry::base64_encode(std::string("skiv:") + kToken)}}}}}}.dump());
  auto again = p.box.run({"push", "--archive", tar, "--as", registry.host() + "/team/app"}, {{"SKIV_TOKEN", "wrong"}});
  EXPECT_EQ(again.status, 0) << again.err;

  auto piped = p.box.run({"push", "--token-stdin", "--archive", tar, "--as", registry.host() + "/team/app"}, {}, kToken);
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("is not a skiv registry"), std::string::npos) << piped.err;
}

TEST(PushE2E, OciArchiveToAnOpenRegistry) {
  LocalRegistry registry(LocalRegistry::Auth::none);
  ASSERT_TRUE(registry.started()) << registry.log();
  PushBox p;
  OciArchive archive;
  std::string tar = p.write("oci.tar", archive.bytes);
  std::string target = registry.host() + "/team/oci:v1";
  auto r = p.box.run({"push", "--archive", tar, "--as", target});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Compressed"), std::string::npos);
  EXPECT_NE(r.out.find("Pushed " + target + "\ndigest: " + digest_of(archive.manifest) + "\n"), std::string::npos)
      << r.out;
  auto inspected = skopeo(registry, {"inspect", "--tls-verify=false", "docker://" + target}, p.box.home());
  ASSERT_EQ(inspected.status, 0) << inspected.err;
  EXPECT_EQ(JsonValue::parse(inspected.out)["Digest"], digest_of(archive.manifest));

  // A second push finds every blob already there.
  auto again = p.box.run({"push", "--archive", tar, "--as", target});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("already on the registry, skipped"), std::string::npos);
}

// A stand-in for docker on PATH: `docker save -- IMAGE` writes the prepared archive.
std::string docker_script(PushBox& p, const std::string& tar, const std::string& before) {
  std::string dir = p.box.path("bin");
  std::filesystem::create_directories(dir);
  std::string script = dir + "/docker";
  write_file(script, "#!/bin/sh\n"
                     "[ \"$1\" = save ] && [ \"$2\" = -- ] || { echo \"unexpected: $*\" >&2; exit 3; }\n" +
                         before + "exec cat '" + tar + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return dir + ":/usr/bin:/bin";
}

TEST(PushE2E, SavesTheImageWithDocker) {
  LocalRegistry registry(LocalRegistry::Auth::none);
  ASSERT_TRUE(registry.started()) << registry.log();
  PushBox p;
  std::string tar = p.write("img.tar", DockerArchive().bytes);
  std::string target = registry.host() + "/team/saved:2";
  const struct {
    const char* name;
    std::string before;
  } kDockers[] = {{"quiet", ""}, {"chatty", "head -c 1048576 /dev/zero | tr '\\0' x >&2\n"}};
  for (const auto& d : kDockers) {
    SCOPED_TRACE(d.name);
    auto r = p.box.run({"push", target}, {{"PATH", docker_script(p, tar, d.before)}});
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_TRUE(r.out.starts_with("Reading " + target + " from docker\n")) << r.out;
    EXPECT_TRUE(p.tmp_is_empty());
  }

  auto failing = p.box.run({"push", target}, {{"PATH", docker_script(p, tar, "echo 'no such image' >&2; exit 1\n")}});
  EXPECT_EQ(failing.status, 1);
  EXPECT_EQ(failing.err, "skiv: docker save " + target + " failed: no such image\n");
  EXPECT_TRUE(p.tmp_is_empty());

  auto missing = p.box.run({"push", target}, {{"PATH", p.box.path("empty")}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "skiv: Could not run docker: No such file or directory\n");
}

// An OCI archive whose one layer is stored uncompressed, so that its manifest is written back,
// with JSON nested 100,000 deep (about 200 KB) in the index's descriptor or in the manifest.
struct DeepOciArchive {
  std::string manifest, bytes;
  DeepOciArchive(bool deep_index, bool deep_manifest) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto annotated = [&](const std::string& object) {  // `object` with a deep annotation first
      return R"({"annotations":{"deep":)" + deep + "}," + object.substr(1);
    };
    std::string layer = TarWriter().file("a.txt", "a\n").finish();
    std::string config =
        JsonValue{{"rootfs", {{"type", "layers"}, {"diff_ids", {digest_of(layer)}}}}}.dump();
    manifest = JsonValue{{"schemaVersion", 2},
                         {"mediaType", image::kOciManifest},
                         {"config",
                          {{"mediaType", "application/vnd.oci.image.config.v1+json"},
                           {"digest", digest_of(config)},
                           {"size", config.size()}}},
                         {"layers",
                          {{{"mediaType", "application/vnd.oci.image.layer.v1.tar"},
                            {"digest", digest_of(layer)},
                            {"size", layer.size()}}}}}
                   .dump();
    if (deep_manifest) manifest = annotated(manifest);
    JsonValue named = {{"mediaType", image::kOciManifest},
                       {"digest", digest_of(manifest)},
                       {"size", manifest.size()}};
    std::string descriptor = named.dump();
    if (deep_index) descriptor = annotated(descriptor);
    auto blob = [](const std::string& b) { return "blobs/sha256/" + digest_of(b).substr(7); };
    bytes = TarWriter()
                .file(blob(config), config)
                .file(blob(layer), layer)
                .file(blob(manifest), manifest)
                .file("index.json", R"({"schemaVersion":2,"manifests":[)" + descriptor + "]}")
                .finish();
  }
};

TEST(PushE2E, DeeplyNestedJsonInTheArchiveIsRefused) {
  PushBox p;
  p.docker_login("127.0.0.1:1");
  DeepOciArchive deep_manifest(false, true);
  const struct {
    const char* name;
    std::string bytes, member;
  } kCases[] = {
      {"index", DeepOciArchive(true, false).bytes, "index.json"},
      {"manifest", deep_manifest.bytes,
       "blobs/sha256/" + digest_of(deep_manifest.manifest).substr(7)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string tar = p.write("deep.tar", c.bytes);
    auto r = p.box.run({"push", "--archive", tar, "--as", "127.0.0.1:1/team/app"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "skiv: " + c.member +
                         " is JSON nested more than 256 levels deep, which is not read.\n");
    EXPECT_TRUE(p.tmp_is_empty());
  }
}

TEST(PushE2E, DockerCredentialHelpersStartWithoutTheProgramsToken) {
  PushBox p;
  std::string bin = p.box.path("bin");
  std::filesystem::create_directories(bin);
  std::string seen = p.box.path("helper-env");
  write_file(bin + "/docker-credential-x",
             "#!/bin/sh\nenv > '" + seen + "'\nprintf '{\"Username\":\"u\",\"Secret\":\"s\"}'\n");
  std::filesystem::permissions(bin + "/docker-credential-x", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(p.box.path(".docker"));
  p.write(".docker/config.json", R"({"credHelpers":{"127.0.0.1:1":"x"}})");
  // SKIV_TOKEN is not this registry's credential (it is no host of the service), so the helper
  // is asked; the push then stops at the missing archive.
  std::string missing = p.box.path("none.tar");
  auto r =
      p.box.run({"push", "--archive", missing, "--as", "127.0.0.1:1/team/app"},
                {{"SKIV_TOKEN", kToken}, {"PATH", bin + ":/usr/bin:/bin"}, {"MARKER", "kept"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skiv: Could not open " + missing + ": No such file or directory\n");
  std::string env = read_file(seen);
  EXPECT_NE(env.find("MARKER=kept\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("SKIV_TOKEN"), std::string::npos) << env;
  EXPECT_EQ(env.find(kToken), std::string::npos) << env;
}

// The state letter of a process in /proc (R, S, T, Z ...), or nothing once it is gone.
std::string state_of(int pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

// True when the process has ended: no longer there, or a zombie waiting to be reaped.
bool has_ended(int pid) {
  std::string state = state_of(pid);
  return state.empty() || state == "Z" || state == "X";
}

bool is_stopped(int pid) { return state_of(pid) == "T"; }

// Waits, a short while at a time, until `check` holds; false when it still does not after half a
// minute (something that never happens must fail the test, not hang it).
bool soon(const std::function<bool()>& check) {
  for (int i = 0; i < 3000; ++i) {
    if (check()) return true;
    ::usleep(10'000);
  }
  return check();
}

// The process ids written into these files, read once the files hold them.
std::vector<int> pids_in(const std::vector<std::string>& files) {
  std::vector<int> pids;
  for (const std::string& file : files) {
    if (!soon([&] { return read_file(file).ends_with("\n"); })) return {};
    pids.push_back(std::stoi(read_file(file)));
  }
  return pids;
}

// Kills what a failed test left running.
void kill_left(const std::vector<int>& pids) {
  for (int pid : pids) {
    if (!has_ended(pid)) ::kill(pid, SIGKILL);
  }
}

// docker is a wrapper that starts the saver as its child rather than becoming it: the push
// ends both, and the child is gone by the time the push has died.
TEST(PushE2E, ASignalEndsDockerSaveBeforeTheRunDies) {
  PushBox p;
  p.docker_login("127.0.0.1:1");
  std::string pid_file = p.box.path("docker.pid");
  std::string child_file = p.box.path("saver.pid");
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(strsignal(sig));
    // docker starts a saver that runs for ever, signals skiv itself (and only skiv), and waits.
    std::string path =
        docker_script(p, "/dev/null",
                      "echo $$ > '" + pid_file + "'\nsleep 1000 &\necho $! > '" + child_file +
                          "'\nkill -" + std::to_string(sig) + " $PPID\nwait\n");
    auto r = p.box.run({"push", "127.0.0.1:1/team/app"}, {{"PATH", path}});
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    for (const std::string& file : {pid_file, child_file}) {
      int pid = std::stoi(read_file(file));
      EXPECT_TRUE(has_ended(pid)) << file << " was left running";
      if (!has_ended(pid)) ::kill(pid, SIGKILL);
    }
    EXPECT_TRUE(p.tmp_is_empty());
  }
}

// Started with SIGHUP and SIGINT ignored (by `nohup`, or as a shell script's background job),
// the push is not ended by them: docker goes on until it fails by itself.
TEST(PushE2E, SignalsIgnoredAtTheStartStayIgnored) {
  PushBox p;
  p.docker_login("127.0.0.1:1");
  std::string path =
      docker_script(p, "/dev/null",
                    "kill -HUP $PPID; kill -INT $PPID; sleep 0.5\necho 'disk full' >&2; exit 1\n");
  auto env = p.box.env;
  env["PATH"] = path;
  auto r = run_program({"/bin/sh", "-c", "trap '' HUP INT; exec \"$@\"", "sh", SKIV_BIN, "push",
                        "127.0.0.1:1/team/app"},
                       env, std::nullopt, p.box.home());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "skiv: docker save 127.0.0.1:1/team/app failed: disk full\n");
  EXPECT_TRUE(p.tmp_is_empty());
}

// A caller may leave SIGCHLD ignored across exec (as Perl's `$SIG{CHLD} = 'IGNORE'` does). The
// push takes it back, so docker is still there to be waited for, and its failure is its own.
TEST(PushE2E, ASigchldIgnoredByTheCallerIsNotKept) {
  PushBox p;
  p.docker_login("127.0.0.1:1");
  auto env = p.box.env;
  env["PATH"] = docker_script(p, "/dev/null", "echo 'no such image' >&2; exit 1\n");
  auto r = run_program({"perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or exit 127", SKIV_BIN,
                        "push", "127.0.0.1:1/team/app"},
                       env, std::nullopt, p.box.home());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skiv: docker save 127.0.0.1:1/team/app failed: no such image\n");
  EXPECT_TRUE(p.tmp_is_empty());
}

// What a background job's process is given, or has taken away, before it runs the program.
struct JobSetting {
  // When not 0, what pidfd_open and pidfd_send_signal fail with (ENOSYS as on a kernel before
  // 5.3, EPERM as under an older seccomp profile).
  int pidfds_fail = 0;
  std::optional<Signalling> signalling;  // the signals it may not send to another process
  bool as_nobody = false;                // runs as the user nobody (the test runs as root)
  // A shell script that runs first, in the job's process, and then execs the program.
  std::string caller;
};

// The program started as a shell with job control starts a background job: in a process group
// of its own, with /dev/null for its standard input. Its output goes to job.out and job.err in
// the box.
class BackgroundJob {
 public:
  BackgroundJob(const PushBox& p, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& extra_env, const JobSetting& setting = {})
      : out_(p.box.path("job.out")), err_(p.box.path("job.err")) {
    // Made before fork: after it, only async-signal-safe calls.
    std::vector<std::string> before;
    if (!setting.caller.empty()) before = {"/bin/sh", "-c", setting.caller + "exec \"$@\"\n", "sh"};
    const BinaryLine line(p.box, args, extra_env, before);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const char* files[3] = {"/dev/null", out_.c_str(), err_.c_str()};
      for (int fd = 0; fd < 3; ++fd) {
        int opened = ::open(files[fd], fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(124);
        if (opened != fd) ::close(opened);
      }
      if (::chdir(line.cwd()) != 0) ::_exit(126);
      if (setting.pidfds_fail != 0 && !refuse_pidfds(setting.pidfds_fail)) ::_exit(125);
      if (setting.signalling && !refuse_signals(*setting.signalling)) ::_exit(125);
      if (setting.as_nobody && !become_nobody()) ::_exit(125);
      ::execve(line.argv()[0], line.argv(), line.envp());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);
  }
  ~BackgroundJob() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      (void)wait();
    }
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  int pid() const { return pid_; }
  // Its status: 128 + the signal when one ended it.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
};

// docker runs in the push's own process group, the terminal's foreground job, so a wrapper that
// asks for a password there (as `sudo docker` does: echo off with stty, the answer read from
// /dev/tty) gets its answer, and the push goes on.
TEST(PushE2E, DockerMayAskForAPasswordOnTheTerminal) {
  LocalRegistry registry(LocalRegistry::Auth::none);
  ASSERT_TRUE(registry.started()) << registry.log();
  PushBox p;
  std::string tar = p.write("oci.tar", OciArchive().bytes);
  std::string target = registry.host() + "/team/asked:1";
  std::string path =
      docker_script(p, tar,
                    "stty -echo < /dev/tty\n"
                    "printf 'Password: ' > /dev/tty\n"
                    "read answer < /dev/tty\n"
                    "stty echo < /dev/tty\n"
                    "echo > /dev/tty\n"
                    "[ \"$answer\" = hunter2 ] || { echo \"refused: $answer\" >&2; exit 1; }\n");
  TerminalJob job(p.box, {"push", target}, {{"PATH", path}});
  ASSERT_TRUE(job.expect("Password: ")) << job.screen();
  job.send("hunter2\n");
  auto r = job.finish();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Pushed " + target), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;  // typed without echo
  EXPECT_TRUE(p.tmp_is_empty());
}

// A registry that holds the push in its upload: it answers the sign-in, then holds the first
// other request until it is destroyed (or a minute has passed), and turns it away.
class HeldRegistry {
 public:
  HeldRegistry() {
    server_.on("GET", "/v2/", Reply{200, "{}"});
    server_.otherwise([this](const Recorded&) {
      reached_ = true;
      for (int i = 0; i < 6000 && !released_; ++i) ::usleep(10'000);
      return Reply{503, "{}"};
    });
  }
  ~HeldRegistry() { released_ = true; }
  HeldRegistry(const HeldRegistry&) = delete;
  HeldRegistry& operator=(const HeldRegistry&) = delete;

  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  // Whether the push is held in its upload, waited for.
  bool holds() const {
    return soon([this] { return reached_.load(); });
  }

 private:
  std::atomic<bool> reached_ = false, released_ = false;  // outlive the server's handlers
  StubServer server_;
};

using Clock = std::chrono::steady_clock;

// How the push ends docker. The stand-in docker writes its process id to docker.pid before it
// runs its script; `noting` makes it write the name of a signal to docker.seen when one reaches
// it, and exit. What it started is killed when the test ends, should it still run.
class PushEnding : public ::testing::Test {
 protected:
  PushBox p;
  const std::string pid_file = p.box.path("docker.pid");
  const std::string seen = p.box.path("docker.seen");

  PushEnding() { p.docker_login("127.0.0.1:1"); }
  ~PushEnding() override { kill_left(started_); }

  // PATH with the stand-in docker first, and beside it `detach FILE CHILD_FILE`: a helper of
  // docker that detaches a daemon, as ssh's ControlPersist master or a credential helper's key
  // agent does. The daemon starts a session of its own, its standard streams on /dev/null, and
  // its parent exits at once. It has a child of its own, whose process id it writes to
  // CHILD_FILE, and then writes its own to FILE.
  std::string docker(const std::string& script, const std::string& tar = "/dev/null") {
    std::string path = docker_script(p, tar, "echo $$ > '" + pid_file + "'\n" + script);
    std::string detach = p.box.path("bin/detach");
    write_file(detach,
               "#!/bin/sh\n"
               "setsid sh -c 'sleep 1000 & echo $! > \"$2\"; echo $$ > \"$1\"; wait' "
               "sh \"$@\" < /dev/null > /dev/null 2>&1 &\n");
    std::filesystem::permissions(detach, std::filesystem::perms::owner_all);
    return path;
  }
  // A line of script that waits until FILE holds a process id.
  static std::string await(const std::string& file) {
    return "while [ ! -s '" + file + "' ]; do sleep 0.01; done\n";
  }
  std::string noting(const std::string& sig, int status) const {
    return "trap 'echo " + sig + " > \"" + seen + "\"; exit " + std::to_string(status) + "' " +
           sig + "\n";
  }
  // Where the tests run as root: hands the box to the user nobody, with a setuid-root copy of
  // the privileged helper at `helper`. False where that cannot be had, or nobody could not run
  // the program or take uid 0 through the copy.
  bool privileged(const std::string& helper) {
    if (::geteuid() != 0) return false;
    std::filesystem::remove(helper);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(p.box.home())) {
      if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return false;
    }
    if (::lchown(p.box.home().c_str(), kNobody, kNobody) != 0) return false;
    std::filesystem::copy_file(PRIVILEGED_SLEEP, helper);
    if (::chmod(helper.c_str(), 04755) != 0) return false;
    const pid_t check = ::fork();
    if (check == 0) {
      if (!become_nobody() || ::access(SKIV_BIN, X_OK) != 0) ::_exit(2);
      ::execl(helper.c_str(), helper.c_str(), "--check", nullptr);
      ::_exit(127);
    }
    int status = 0;
    while (::waitpid(check, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Checks what `started` gave for docker and for the files of `ended` and then of `running`:
  // each of the former has ended, each of the latter runs on.
  static void expect_fates(const std::vector<int>& pids, const std::vector<std::string>& ended,
                           const std::vector<std::string>& running) {
    ASSERT_EQ(pids.size(), 1 + ended.size() + running.size());
    for (std::size_t i = 0; i < ended.size(); ++i) {
      EXPECT_TRUE(has_ended(pids[1 + i])) << ended[i] << " runs on";
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
      EXPECT_FALSE(has_ended(pids[1 + ended.size() + i])) << running[i] << " was ended";
    }
  }
  // docker's process id, then those written to `more`, once written; empty when they never are.
  std::vector<int> started(const std::vector<std::string>& more = {}) {
    std::vector<std::string> files = {pid_file};
    files.insert(files.end(), more.begin(), more.end());
    started_ = pids_in(files);
    return started_;
  }

 private:
  std::vector<int> started_;
};

// A signal to the push alone while docker saves ends docker and what docker keeps: its children
// and theirs, in whatever session, and the orphans it leaves in the push's session (which the
// push adopts while docker runs). A daemon that has left the session and lost its parent is not
// docker's work: it runs on, with what runs under it.
TEST_F(PushEnding, WhatDockerKeepsEndsAndADetachedDaemonRunsOn) {
  const std::string daemon = p.box.path("daemon.pid"), under = p.box.path("under.pid");
  const std::string orphan = p.box.path("orphan.pid"), worker = p.box.path("worker.pid");
  const std::string detached = "detach '" + daemon + "' '" + under + "'\n" + await(daemon);
  const std::string left = "sh -c 'sleep 1000 & echo $! > \"$1\"' sh '" + orphan + "'\n";
  const std::string apart =
      "setsid sh -c 'echo $$ > \"$1\"; exec sleep 1000' sh '" + worker + "' &\n" + await(worker);
  const struct {
    const char* name;
    std::string setup;  // then docker signals the push alone, and `then`
    int sig;
    std::string then;
    std::vector<std::string> ended, running;  // files holding process ids
  } kRows[] = {
      {"a daemon, SIGTERM", detached, SIGTERM, "sleep 1000\n", {}, {daemon, under}},
      {"a daemon, SIGINT", detached, SIGINT, "sleep 1000\n", {}, {daemon, under}},
      {"an orphan in the session", left, SIGTERM, "sleep 1000\n", {orphan}, {}},
      {"a worker in a session of its own, waited for", apart, SIGTERM, "wait\n", {worker}, {}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    for (const std::string& file : {pid_file, daemon, under, orphan, worker}) {
      std::filesystem::remove(file);
    }
    std::string path =
        docker(row.setup + "kill -" + std::to_string(row.sig) + " $PPID\n" + row.then);
    auto r = p.box.run({"push", "127.0.0.1:1/team/app"}, {{"PATH", path}});
    EXPECT_EQ(r.status, 128 + row.sig) << r.err;
    std::vector<std::string> files = row.ended;
    files.insert(files.end(), row.running.begin(), row.running.end());
    auto pids = started(files);
    ASSERT_EQ(pids.size(), 1 + files.size());
    EXPECT_TRUE(has_ended(pids[0])) << "docker was left running";
    expect_fates(pids, row.ended, row.running);
    EXPECT_TRUE(p.tmp_is_empty());
    kill_left(pids);
  }
}

// Ctrl-C reaches the push and docker, the terminal's foreground job, but not a daemon that
// docker's helper detached: it has a session of its own, and the push leaves it alone.
TEST_F(PushEnding, CtrlCLeavesADetachedDaemonRunning) {
  const std::string daemon = p.box.path("daemon.pid"), under = p.box.path("under.pid");
  std::string path = docker("detach '" + daemon + "' '" + under + "'\n" + await(daemon) +
                            "echo saving > /dev/tty\nread line < /dev/tty\n");
  TerminalJob job(p.box, {"push", "127.0.0.1:1/team/app"}, {{"PATH", path}});
  ASSERT_TRUE(job.expect("saving")) << job.screen();
  auto pids = started({daemon, under});
  ASSERT_EQ(pids.size(), 3u);
  job.send("\x03");
  auto r = job.finish();
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out;
  EXPECT_TRUE(has_ended(pids[0])) << "docker was left running";
  EXPECT_FALSE(has_ended(pids[1])) << "the daemon was ended";
  EXPECT_TRUE(p.tmp_is_empty());
}

// Long after docker has been reaped, during the upload, a signal to the push still ends what
// docker left in the session, and still leaves the daemon.
TEST_F(PushEnding, DuringTheUploadADaemonRunsOnAndWhatDockerLeftInTheSessionEnds) {
  HeldRegistry registry;
  const std::string host = registry.host();
  p.docker_login(host);
  const std::string daemon = p.box.path("daemon.pid"), under = p.box.path("under.pid");
  const std::string orphan = p.box.path("orphan.pid");
  std::string tar = p.write("oci.tar", OciArchive().bytes);
  // (The orphan lets go of docker's standard error, or the push would wait for it to close.)
  std::string path =
      docker("detach '" + daemon + "' '" + under + "'\n" + await(daemon) +
                 "sh -c 'sleep 1000 2> /dev/null & echo $! > \"$1\"' sh '" + orphan + "'\n",
             tar);
  BackgroundJob job(p, {"push", host + "/team/app"}, {{"PATH", path}});
  ASSERT_GT(job.pid(), 0);
  auto pids = started({daemon, under, orphan});
  ASSERT_EQ(pids.size(), 4u);
  EXPECT_TRUE(registry.holds()) << job.out() << job.err();
  ::kill(job.pid(), SIGTERM);
  EXPECT_EQ(job.wait(), 128 + SIGTERM) << job.err();
  EXPECT_NE(job.out().find("Pushing to " + host + "/team/app:latest\n"), std::string::npos)
      << job.out();
  EXPECT_FALSE(has_ended(pids[1])) << "the daemon was ended";
  EXPECT_FALSE(has_ended(pids[2])) << "what runs under the daemon was ended";
  EXPECT_TRUE(has_ended(pids[3])) << "the orphan in the session runs on";
  EXPECT_TRUE(p.tmp_is_empty());
}

// Without pidfds (a kernel before 5.3, a seccomp profile older than they are), docker is still
// ended through its number, which is the push's own until it reaps it; then what docker started,
// each once it has become the push's own child: docker's `sleep &`, and the worker it started in
// a session of its own and waited for. The daemon runs on.
TEST_F(PushEnding, WithoutPidfdsDockerAndWhatItStartedStillEnd) {
  const std::string daemon = p.box.path("daemon.pid"), child = p.box.path("child.pid");
  const std::string worker = p.box.path("worker.pid"), under = p.box.path("under.pid");
  for (int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(std::strerror(error));
    for (const std::string& file : {pid_file, daemon, under, child, worker}) {
      std::filesystem::remove(file);
    }
    std::string path = docker("detach '" + daemon + "' '" + under + "'\n" + await(daemon) +
                              "sleep 1000 &\necho $! > '" + child +
                              "'\nsetsid sh -c 'echo $$ > \"$1\"; exec sleep 1000' sh '" + worker +
                              "' &\n" + await(worker) + "kill -TERM $PPID\nwait\n");
    BackgroundJob job(p, {"push", "127.0.0.1:1/team/app"}, {{"PATH", path}},
                      {.pidfds_fail = error});
    ASSERT_GT(job.pid(), 0);
    EXPECT_EQ(job.wait(), 128 + SIGTERM) << job.err();
    auto pids = started({child, worker, daemon, under});
    ASSERT_EQ(pids.size(), 5u);
    EXPECT_TRUE(has_ended(pids[0])) << "docker was left running";
    EXPECT_TRUE(has_ended(pids[1])) << "docker's child was left running";
    EXPECT_TRUE(has_ended(pids[2])) << "docker's worker was left running";
    EXPECT_FALSE(has_ended(pids[3])) << "the daemon was ended";
    EXPECT_FALSE(has_ended(pids[4])) << "what runs under the daemon was ended";
    EXPECT_TRUE(p.tmp_is_empty());
    kill_left(pids);
  }
}

// A push that nothing interrupts needs no pidfds.
TEST(PushE2E, APushWithoutPidfdsWorks) {
  LocalRegistry registry(LocalRegistry::Auth::none);
  ASSERT_TRUE(registry.started()) << registry.log();
  PushBox p;
  std::string path = docker_script(p, p.write("oci.tar", OciArchive().bytes), "");
  for (int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(std::strerror(error));
    std::string target = registry.host() + "/team/bare:" + std::to_string(error);
    BackgroundJob job(p, {"push", target}, {{"PATH", path}}, {.pidfds_fail = error});
    ASSERT_GT(job.pid(), 0);
    EXPECT_EQ(job.wait(), 0) << job.err();
    EXPECT_NE(job.out().find("Pushed " + target + "\n"), std::string::npos) << job.out();
    EXPECT_TRUE(p.tmp_is_empty());
  }
}

// Sends SIGTERM to the push alone: how long it took to end, or nothing when it was still there
// half a minute later (a push that waits for ever).
std::optional<std::chrono::milliseconds> time_to_end(const BackgroundJob& job) {
  const auto told = Clock::now();
  ::kill(job.pid(), SIGTERM);
  if (!soon([&] { return has_ended(job.pid()); })) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - told);
}

// docker that the push may not signal (a privileged helper: kill() answers EPERM, which a
// seccomp filter on the push stands in for) is left running: the push removes its work folder
// and exits with the signal's status at once, not after the grace. The control: docker that
// takes SIGTERM and shrugs it off is waited for, and ended by SIGKILL once the grace is over.
TEST_F(PushEnding, DockerThePushMayNotSignalIsLeftRunning) {
  const std::string ready = p.box.path("ready.pid");
  const struct {
    const char* name;
    std::optional<Signalling> signalling;
    bool left;  // docker runs on, and the push ends before the grace is over
  } kRows[] = {
      {"docker refuses the push's signals", Signalling::refused, true},
      {"docker shrugs SIGTERM off", std::nullopt, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    for (const std::string& file : {pid_file, ready}) std::filesystem::remove(file);
    std::string path = docker("trap '' TERM\necho $$ > '" + ready + "'\nexec sleep 1000\n");
    BackgroundJob job(p, {"push", "127.0.0.1:1/team/app"}, {{"PATH", path}},
                      {.signalling = row.signalling});
    ASSERT_GT(job.pid(), 0);
    auto pids = started({ready});
    ASSERT_EQ(pids.size(), 2u);
    auto took = time_to_end(job);
    ASSERT_TRUE(took) << "the push is still waiting for docker";
    EXPECT_EQ(job.wait(), 128 + SIGTERM) << job.err();
    EXPECT_EQ(has_ended(pids[0]), !row.left);
    EXPECT_EQ(*took < process::kEndingGrace, row.left) << took->count() << " ms";
    EXPECT_TRUE(p.tmp_is_empty());
    kill_left(pids);
  }
}

// docker leaves a helper in the push's session that the push may not signal: a signal to the
// push during the upload leaves it running, and the push exits at once, its work folder gone.
TEST_F(PushEnding, AHelperThePushMayNotSignalIsLeftRunningDuringTheUpload) {
  HeldRegistry registry;
  p.docker_login(registry.host());
  const std::string helper = p.box.path("helper.pid");
  std::string path =
      docker("sh -c 'sleep 1000 2> /dev/null & echo $! > \"$1\"' sh '" + helper + "'\n",
             p.write("oci.tar", OciArchive().bytes));
  BackgroundJob job(p, {"push", registry.host() + "/team/app"}, {{"PATH", path}},
                    {.signalling = Signalling::refused});
  ASSERT_GT(job.pid(), 0);
  auto pids = started({helper});
  ASSERT_EQ(pids.size(), 2u);
  ASSERT_TRUE(registry.holds()) << job.out() << job.err();
  auto took = time_to_end(job);
  ASSERT_TRUE(took) << "the push is still waiting for the helper";
  EXPECT_EQ(job.wait(), 128 + SIGTERM) << job.err();
  EXPECT_LT(*took, process::kEndingGrace) << took->count() << " ms";
  EXPECT_FALSE(has_ended(pids[1])) << "the helper was ended";
  EXPECT_TRUE(p.tmp_is_empty());
}

// The real thing, where the tests run as root: the push runs as the user nobody, and docker is,
// or starts, a setuid-root helper that takes the real uid 0. What the push may not signal runs
// on; what docker started and the push may signal ends; the push exits at once.
TEST_F(PushEnding, APrivilegedHelperIsLeftRunningAndTheRestEnds) {
  const std::string helper = p.box.path("bin/privileged");
  const std::string priv = p.box.path("priv.pid"), child = p.box.path("child.pid");
  const std::string below = p.box.path("below.pid"), left = p.box.path("left.pid");
  const struct {
    const char* name;
    std::string script;  // then the push is signalled, once the files hold process ids
    bool docker_ends;
    std::vector<std::string> ended, running;
  } kRows[] = {
      {"docker is one", "exec '" + helper + "' '" + priv + "'\n", false, {}, {priv}},
      {"docker starts one below it and leaves one in the session",
       "sleep 1000 & echo $! > '" + child + "'\n'" + helper + "' '" + below + "' &\n" +
           "sh -c '\"$1\" \"$2\" &' sh '" + helper + "' '" + left + "'\nwait\n",
       true,
       {child},
       {below, left}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    for (const std::string& file : {pid_file, priv, child, below, left}) {
      std::filesystem::remove(file);
    }
    std::string path = docker(row.script);
    if (!privileged(helper)) {
      GTEST_SKIP() << "needs root, and a build that the user nobody may run";
    }
    BackgroundJob job(p, {"push", "127.0.0.1:1/team/app"}, {{"PATH", path}}, {.as_nobody = true});
    ASSERT_GT(job.pid(), 0);
    std::vector<std::string> files = row.ended;
    files.insert(files.end(), row.running.begin(), row.running.end());
    auto pids = started(files);
    ASSERT_EQ(pids.size(), 1 + files.size()) << job.err();
    auto took = time_to_end(job);
    ASSERT_TRUE(took) << "the push is still waiting for the helper";
    EXPECT_EQ(job.wait(), 128 + SIGTERM) << job.err();
    EXPECT_LT(*took, process::kEndingGrace) << took->count() << " ms";
    EXPECT_EQ(has_ended(pids[0]), row.docker_ends) << "docker";
    expect_fates(pids, row.ended, row.running);
    EXPECT_TRUE(p.tmp_is_empty());
    kill_left(pids);
  }
}

// A job that the push's caller started before it exec'd the push (`monitor & exec skiv push`)
// is the push's child from the start, but not docker's work: a signal to the push, during the
// save or the upload, or while it pushes an archive, never reaches it. What docker leaves still
// ends: its `sleep &`, and a double fork that stays in the session.
TEST_F(PushEnding, AJobItsCallerLeftItIsNeverSignalled) {
  const std::string monitor = p.box.path("monitor.pid"), child = p.box.path("child.pid");
  const std::string orphan = p.box.path("orphan.pid");
  // (Both let go of docker's standard error, or the push would wait for them to close it.)
  const std::string leaves = "sleep 1000 2> /dev/null & echo $! > '" + child + "'\n" +
                             "sh -c 'sleep 1000 2> /dev/null & echo $! > \"$1\"' sh '" + orphan +
                             "'\n";
  const std::string tar = p.write("oci.tar", OciArchive().bytes);
  const struct {
    const char* name;
    bool docker;       // docker saves the image; else the push reads the archive
    std::string then;  // what docker does next; nothing: the push is signalled in its upload
  } kRows[] = {
      {"docker, during the save", true, "kill -TERM $PPID\nwait\n"},
      {"docker, during the upload", true, ""},
      {"an archive, during the upload", false, ""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    for (const std::string& file : {pid_file, monitor, child, orphan}) {
      std::filesystem::remove(file);
    }
    HeldRegistry registry;
    p.docker_login(registry.host());
    const std::string target = registry.host() + "/team/app";
    std::vector<std::string> args = {"push", target};
    if (!row.docker) args = {"push", "--archive", tar, "--as", target};
    BackgroundJob job(p, args, {{"PATH", docker(leaves + row.then, tar)}},
                      {.caller = "sleep 1000 & echo $! > '" + monitor + "'\n"});
    ASSERT_GT(job.pid(), 0);
    std::vector<std::string> ended;  // then the caller's job
    if (row.docker) ended = {pid_file, child, orphan};
    std::vector<std::string> files = ended;
    files.push_back(monitor);
    auto pids = pids_in(files);
    ASSERT_EQ(pids.size(), files.size());
    if (row.then.empty()) {
      ASSERT_TRUE(registry.holds()) << job.out() << job.err();
      ::kill(job.pid(), SIGTERM);
    }
    EXPECT_EQ(job.wait(), 128 + SIGTERM) << job.err();
    for (std::size_t i = 0; i < ended.size(); ++i) {
      EXPECT_TRUE(has_ended(pids[i])) << ended[i] << " was left running";
    }
    EXPECT_FALSE(has_ended(pids.back())) << "the caller's job was ended";
    EXPECT_TRUE(p.tmp_is_empty());
    kill_left(pids);
  }
}

// Job control reaches docker with the push: Ctrl-Z stops both, `fg` (SIGCONT to the job)
// resumes both, and Ctrl-C interrupts docker itself, not only through the push.
TEST_F(PushEnding, CtrlZStopsDockerWithThePushAndCtrlCReachesIt) {
  // docker shrugs off the push's SIGTERM: only a Ctrl-C of its own ends it soon. It waits in
  // the shell's `wait`, which looks for a trapped signal with signals blocked before it
  // suspends, so its trap runs however early or late Ctrl-C comes. (A `read` would not do: a
  // signal the shell takes just before read(2) blocks leaves it blocked there, its trap never
  // run.) What it waits for, a child that takes SIGTERM, starts before docker says "saving":
  // a child being started when Ctrl-Z comes would stop before it runs, and leave its parent
  // waiting for it, not stopped.
  const std::string child = p.box.path("child.pid");
  std::string path = docker("sleep 1000 &\necho $! > '" + child + "'\ntrap '' TERM\n" +
                            noting("INT", 130) + "echo saving > /dev/tty\nwait\n");
  TerminalJob job(p.box, {"push", "127.0.0.1:1/team/app"}, {{"PATH", path}});
  ASSERT_TRUE(job.expect("saving")) << job.screen();
  auto pids = started({child});
  ASSERT_EQ(pids.size(), 2u);
  const int docker_pid = pids[0];

  job.send("\x1a");
  EXPECT_TRUE(soon([&] { return is_stopped(job.job()) && is_stopped(docker_pid); }))
      << "push " << state_of(job.job()) << ", docker " << state_of(docker_pid);
  ::kill(-job.job(), SIGCONT);
  EXPECT_TRUE(soon([&] { return !is_stopped(job.job()) && !is_stopped(docker_pid); }));

  job.send("\x03");
  auto r = job.finish();
  EXPECT_EQ(r.status, 128 + SIGINT) << r.out;
  EXPECT_EQ(read_file(seen), "INT\n");
  EXPECT_TRUE(has_ended(docker_pid)) << "docker was left running";
  EXPECT_TRUE(has_ended(pids[1])) << "docker's child was left running";
  EXPECT_TRUE(p.tmp_is_empty());
}

// SIGKILL to the whole job (`kill -9 %1`, a CI runner cancelling it) ends docker and what docker
// started with the push: they are in its process group.
TEST_F(PushEnding, SigkillToTheJobEndsDockerAndItsChildren) {
  std::string child_file = p.box.path("saver.pid");
  std::string path = docker("sleep 1000 &\necho $! > '" + child_file + "'\nwait\n");
  BackgroundJob job(p, {"push", "127.0.0.1:1/team/app"}, {{"PATH", path}});
  ASSERT_GT(job.pid(), 0);
  auto pids = started({child_file});
  ASSERT_EQ(pids.size(), 2u);
  ::kill(-job.pid(), SIGKILL);
  EXPECT_EQ(job.wait(), 128 + SIGKILL);
  for (int pid : pids) EXPECT_TRUE(soon([&] { return has_ended(pid); })) << pid << " runs on";
}

// docker stopped (Ctrl-Z'd on its own) when the push is told to end gets SIGCONT after SIGTERM,
// so it ends at once by its own hand, rather than by SIGKILL once the grace has passed.
TEST_F(PushEnding, AStoppedDockerIsWokenToEnd) {
  std::string path = docker(noting("TERM", 143) + "kill -STOP $$\nsleep 1000\n");
  BackgroundJob job(p, {"push", "127.0.0.1:1/team/app"}, {{"PATH", path}});
  ASSERT_GT(job.pid(), 0);
  auto pids = started();
  ASSERT_EQ(pids.size(), 1u);
  ASSERT_TRUE(soon([&] { return is_stopped(pids[0]); }));
  ::kill(job.pid(), SIGTERM);
  EXPECT_EQ(job.wait(), 128 + SIGTERM);
  EXPECT_EQ(read_file(seen), "TERM\n");
  EXPECT_TRUE(p.tmp_is_empty());
}

// What ends docker ends nothing else: not the shell that started the push in a script without
// job control (its process group is the push's), nor that shell's other children.
TEST_F(PushEnding, EndingDockerSparesTheCallingShellAndItsOtherChildren) {
  auto env = p.box.env;
  env["PATH"] = docker("kill -TERM $PPID\nsleep 1000\n");
  auto r = run_program({"/bin/sh", "-c",
                        "sleep 1000 & sibling=$!; \"$@\"; status=$?; "
                        "kill -0 $sibling && echo sibling runs; kill $sibling; echo status $status",
                        "sh", SKIV_BIN, "push", "127.0.0.1:1/team/app"},
                       env, std::nullopt, p.box.home());
  EXPECT_EQ(r.out, "Reading 127.0.0.1:1/team/app from docker\nsibling runs\nstatus 143\n") << r.err;
  EXPECT_TRUE(p.tmp_is_empty());
}

TEST(PushE2E, UsageErrorsExitTwoBeforeAnythingRuns) {
  PushBox p;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"push", "myapp:1.0"},
       "skiv: `myapp:1.0` is not an address on skiv.dev. Say where to push it: --as skiv.dev/<workspace>/<name>:<tag>.\n"},
      {{"push", "--archive", "x.tar"},
       "skiv: Say where to push the archive: --as skiv.dev/<workspace>/<name>:<tag>.\n"},
      {{"push", "--as", "localhost:5000/app"}, "skiv: Name the image to push: skiv push <image>[:<tag>].\n"},
  };
  for (const auto& c : kCases) {
    auto r = p.box.run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
  auto unreadable = p.box.run({"push", "--archive", p.box.path("none.tar"), "--as", "localhost:1/a/b"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err, "skiv: Could not open " + p.box.path("none.tar") + ": No such file or directory\n");
  EXPECT_TRUE(p.tmp_is_empty());
}

}  // namespace
}  // namespace skiv::test::push_e2e
