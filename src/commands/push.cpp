#include "commands/push.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <thread>

#include "env.hpp"
#include "hosts.hpp"
#include "image/image.hpp"
#include "image/work_dir.hpp"
#include "output.hpp"
#include "process.hpp"
#include "registry/client.hpp"
#include "registry/credential.hpp"
#include "registry/upload.hpp"
#include "textutil.hpp"

namespace skiv::commands::push {
namespace {

const std::string kDefault = hosts::kDefaultHostName;
const std::string kExample = kDefault + "/<workspace>/<name>:<tag>.";

constexpr std::size_t kMaxTag = 128;

// The signals that would end the process while it holds the directory: every one whose default
// action is to end it and that comes from outside. The faults of the program's own code
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) and SIGXFSZ (the failed write
// reports it) are left as they are. A signal the process ignores stays ignored and is not
// watched: a blocked signal is queued even when ignored, so watching it would make `nohup`, or a
// shell's background job that Ctrl-C must not reach, die of what its caller meant to be harmless.
sigset_t ending_signals() {
  static constexpr int kEnding[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGTERM, SIGUSR1,
                                    SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGIO,
                                    SIGPWR,  SIGSTKFLT, SIGXCPU};
  sigset_t set;
  ::sigemptyset(&set);
  auto watch_unless_ignored = [&set](int sig) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) ::sigaddset(&set, sig);
  };
  for (int sig : kEnding) watch_unless_ignored(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) watch_unless_ignored(sig);
  return set;
}

// The run's work directory (image::WorkDir), removed with everything in it when the run ends,
// whether it succeeded, failed or was interrupted. While it exists, the ending signals are
// blocked and taken from a signalfd by a watcher thread, which ends the running child (docker,
// with what it started and keeps in our session), waits for it, removes the directory and then
// dies of the signal, so the caller sees the usual status of that signal. A daemon that docker's
// helpers detached (an ssh master, a key agent) outlives us, as it would have outlived docker.
//
// Why a thread rather than a handler that sets a flag for the main thread: a handler may only do
// async-signal-safe work, and the main thread may be deep in an upload (libcurl waiting up to its
// read time-out) or in gzip when the signal comes, with nobody to look at a flag for minutes. The
// watcher receives the signal as an ordinary read, so it may do anything, and needs nothing of
// the main thread.
class Watched {
 public:
  static Result<std::unique_ptr<Watched>> start() {
    std::string root = env::get("TMPDIR").value_or("");
    if (root.empty()) root = "/tmp";
    auto watched = std::unique_ptr<Watched>(new Watched());
    // Signals are blocked before the directory exists, so one that comes while it is made waits
    // in the signalfd for the watcher, which starts only once the directory is known.
    watched->block();
    SKIV_TRY_ASSIGN(watched->work_, image::WorkDir::make(root));
    watched->watch();
    return watched;
  }

  ~Watched() {
    if (watcher_.joinable()) {
      char stop = 1;
      [[maybe_unused]] auto w = ::write(stop_[1], &stop, 1);
      watcher_.join();
    }
    work_.reset();
    if (stop_[0] >= 0) ::close(stop_[0]);
    if (stop_[1] >= 0) ::close(stop_[1]);
    if (signals_ >= 0) ::close(signals_);
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

  image::WorkDir& work() { return *work_; }

 private:
  Watched() { ::sigemptyset(&saved_); }

  void block() {
    sigset_t set = ending_signals();
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (signals_ < 0) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }

  void watch() {
    if (signals_ < 0) return;
    watcher_ = std::thread([this] {
      pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      for (;;) {
        if (::poll(fds, 2, -1) < 0) {
          if (errno == EINTR) continue;
          return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (::read(signals_, &info, sizeof info) != sizeof info) continue;
        // docker first, with what it started: it must not go on writing into the directory,
        // nor outlive us.
        process::end_descendants();
        work_->remove();
        // Die of the signal, as the program would have without us.
        int sig = static_cast<int>(info.ssi_signo);
        (void)std::signal(sig, SIG_DFL);
        sigset_t one;
        ::sigemptyset(&one);
        ::sigaddset(&one, sig);
        ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        (void)::raise(sig);
        ::_exit(128 + sig);
      }
    });
  }

  std::unique_ptr<image::WorkDir> work_;
  int stop_[2] = {-1, -1};
  int signals_ = -1;
  sigset_t saved_;
  std::thread watcher_;
};

void say(std::string_view text) { (void)output::write_stdout(text); }

// docker writes the image straight into "image.tar" of the work directory, whose path is
// returned; its stderr is drained as it goes.
Result<std::string> save_with_docker(const std::string& image, image::WorkDir& work) {
  SKIV_TRY_ASSIGN(image::WorkFile tar, work.create("image.tar"));
  // "--": an image name can never be read by docker as one of its options. docker stays in our
  // process group, part of the terminal's job (a wrapper such as `sudo docker` may ask for a
  // password there), and what it starts and leaves in our session stays ours to end with it.
  auto outcome =
      process::run({"docker", "save", "--", image}, {.env = process::environment_without_token(),
                                                     .stdout_fd = tar.fd,
                                                     .adopt_descendants = true});
  int closed = ::close(tar.fd);
  if (!outcome) {
    std::string message = outcome.error().message;
    std::string prefix = "Could not run docker: ";
    return fail(message.starts_with(prefix) ? message : prefix + message);
  }
  if (!outcome->ok()) {
    return fail("docker save " + image + " failed: " +
                std::string(textutil::trim(textutil::utf8_lossy(outcome->err))));
  }
  if (closed != 0) return fail("Could not save the image: " + std::string(std::strerror(errno)));
  return std::move(tar.path);
}

}  // namespace

bool valid_tag_chars(std::string_view tag) {
  for (char c : tag) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

ParsedAddress parse_image_address(std::string_view text) {
  std::string t(textutil::trim(text));
  if (t.find('@') != std::string::npos) return "`" + t + "`: push to a tag, not a digest.";
  std::size_t slash = t.find('/');
  if (slash == std::string::npos || slash == 0) return NoRegistry{};
  std::string registry = t.substr(0, slash);
  bool names_registry = registry.find('.') != std::string::npos ||
                        registry.find(':') != std::string::npos || registry == "localhost";
  if (!names_registry) return NoRegistry{};
  std::string rest = t.substr(slash + 1);
  std::string name = rest, tag = "latest";
  if (std::size_t colon = rest.rfind(':');
      colon != std::string::npos && rest.find('/', colon) == std::string::npos) {
    name = rest.substr(0, colon);
    tag = rest.substr(colon + 1);
  }
  if (name.empty() || tag.empty()) return "`" + t + "` is not an image address, like " + kExample;
  if (registry == kDefault && name.find('/') == std::string::npos) {
    return "`" + t + "`: images on " + kDefault + " start with a workspace, like " + kExample;
  }
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '/';
    if (!ok) {
      return "`" + name +
             "`: image names are lowercase letters and digits, separated by `.`, `_`, `-` or `/`.";
    }
  }
  if (tag.size() > kMaxTag || !valid_tag_chars(tag)) {
    return "`" + tag + "` is not a tag: letters, digits, `.`, `_` and `-`, at most 128.";
  }
  return PushTarget{registry, name, tag};
}

Result<PushPlan> resolve_target(const cli::PushArgs& args) {
  PushPlan plan;
  if (args.target) {
    ParsedAddress parsed = parse_image_address(*args.target);
    if (auto* error = std::get_if<std::string>(&parsed)) return usage(*error);
    if (std::holds_alternative<NoRegistry>(parsed)) {
      return usage("`" + *args.target + "` does not name a registry, like " + kExample);
    }
    plan.target = std::get<PushTarget>(parsed);
    // With neither an image nor an archive there is nothing to push: docker would be asked
    // to save an image without a name.
    if (!args.image && !args.archive) return usage("Name the image to push: skiv push <image>[:<tag>].");
  } else if (!args.image) {
    if (!args.archive) return usage("Name the image to push: skiv push <image>[:<tag>].");
    return usage("Say where to push the archive: --as " + kExample);
  } else {
    ParsedAddress parsed = parse_image_address(*args.image);
    if (auto* error = std::get_if<std::string>(&parsed)) return usage(*error);
    if (std::holds_alternative<NoRegistry>(parsed)) {
      return usage("`" + *args.image + "` is not an address on " + kDefault +
                   ". Say where to push it: --as " + kExample);
    }
    plan.target = std::get<PushTarget>(parsed);
  }
  plan.image = args.image;
  if (args.archive) plan.archive = args.archive->string();
  plan.chunk_size = args.chunk_size;
  plan.token_stdin = args.token_stdin;
  return plan;
}

Status run(const PushPlan& plan) {
  SKIV_TRY_ASSIGN(auto credential, registry::credential_for(plan.target.registry, plan.token_stdin));
  SKIV_TRY_ASSIGN(auto watched, Watched::start());
  image::WorkDir& work = watched->work();

  std::string archive_path;
  if (plan.archive) {
    archive_path = *plan.archive;
    say("Reading " + archive_path + "\n");
  } else {
    std::string image = plan.image.value_or("");
    say("Reading " + image + " from docker\n");
    SKIV_TRY_ASSIGN(archive_path, save_with_docker(image, work));
  }
  SKIV_TRY_ASSIGN(image::SavedImage saved, image::read_archive(archive_path, work));
  if (saved.wrote_manifest) {
    std::size_t compressed = 0;
    for (const image::Blob& layer : saved.layers) {
      compressed += std::holds_alternative<image::InFile>(layer.source) ? 1 : 0;
    }
    say("Compressed " + std::to_string(compressed) +
        " layer(s) saved uncompressed, and wrote the image a manifest naming them\n");
  }

  registry::Client client(plan.target.registry, plan.target.name, std::move(credential));
  SKIV_TRY(registry::sign_in(client));
  say("Pushing to " + plan.target.display() + "\n");

  registry::Report report = registry::Report::standard();
  registry::ChunkBuffer chunks(plan.chunk_size);
  std::set<std::string> handled;
  SKIV_TRY(
      registry::upload_blob(client, "config", saved.config, archive_path, chunks, handled, report));
  for (const image::Blob& layer : saved.layers) {
    SKIV_TRY(registry::upload_blob(client, "layer", layer, archive_path, chunks, handled, report));
  }

  std::string url = client.base + "/v2/" + client.name + "/manifests/" + plan.target.tag;
  SKIV_TRY_ASSIGN(registry::Answer answer,
                  registry::send_with_retries(client, "PUT", url, {{"content-type", saved.media_type}},
                                              std::string_view(saved.manifest)));
  if (answer.status != 200 && answer.status != 201) {
    return fail("The registry did not take the manifest: " + registry::error_text(answer));
  }
  std::string digest = image::sha256_digest(saved.manifest);
  if (answer.docker_content_digest && !answer.docker_content_digest->empty() &&
      *answer.docker_content_digest != digest) {
    return fail("The registry kept the manifest as " + *answer.docker_content_digest + ", not " +
                digest + ".");
  }
  say("Pushed " + plan.target.display() + "\n");
  say("digest: " + digest + "\n");
  return {};
}

}  // namespace skiv::commands::push
