// The push target and plan, and the Docker side of the registry credential search.
#include <gtest/gtest.h>

#include "commands/push.hpp"
#include "registry/credential.hpp"

namespace skiv::test {
namespace {

using commands::push::NoRegistry;
using commands::push::PushTarget;

std::string show(const commands::push::ParsedAddress& parsed) {
  if (auto* t = std::get_if<PushTarget>(&parsed)) return t->registry + " | " + t->name + " | " + t->tag;
  if (std::holds_alternative<NoRegistry>(parsed)) return "<no registry>";
  return "error: " + std::get<std::string>(parsed);
}

TEST(PushTarget, ParsesImageAddresses) {
  const std::string tag128(128, 't');
  const struct {
    std::string in, want;
  } kCases[] = {
      {"localhost/app", "localhost | app | latest"},
      {"localhost:5000/app:1.0", "localhost:5000 | app | 1.0"},
      {"localhostx/app", "<no registry>"},
      {"myapp:1.0", "<no registry>"},
      {"/app", "<no registry>"},
      {"registry.example/team/app:v1-rc.2", "registry.example | team/app | v1-rc.2"},
      {"registry.example/team/app:V1", "registry.example | team/app | V1"},
      {"Registry.Example:443/a/b", "Registry.Example:443 | a/b | latest"},
      {"registry.example/team/App", "error: `team/App`: image names are lowercase letters and digits, separated by `.`, `_`, `-` or `/`."},
      {"registry.example/app:", "error: `registry.example/app:` is not an image address, like skiv.dev/<workspace>/<name>:<tag>."},
      {"registry.example/:v1", "error: `registry.example/:v1` is not an image address, like skiv.dev/<workspace>/<name>:<tag>."},
      {"registry.example/app:8080/x", "error: `app:8080/x`: image names are lowercase letters and digits, separated by `.`, `_`, `-` or `/`."},
      {"skiv.dev/app", "error: `skiv.dev/app`: images on skiv.dev start with a workspace, like skiv.dev/<workspace>/<name>:<tag>."},
      {"skiv.dev/ws/app", "skiv.dev | ws/app | latest"},
      {"skiv.dev:443/app", "skiv.dev:443 | app | latest"},
      {"reg@x.example/a:b", "error: `reg@x.example/a:b`: push to a tag, not a digest."},
      {"r.example/a@sha256:00", "error: `r.example/a@sha256:00`: push to a tag, not a digest."},
      {"r.example/a:" + tag128, "r.example | a | " + tag128},
      {"r.example/a:" + tag128 + "t", "error: `" + tag128 + "t` is not a tag: letters, digits, `.`, `_` and `-`, at most 128."},
      {"  localhost/app  ", "localhost | app | latest"},
  };
  for (const auto& c : kCases) EXPECT_EQ(show(commands::push::parse_image_address(c.in)), c.want) << c.in;
}

TEST(PushTarget, ResolvesThePlan) {
  auto args = [](std::optional<std::string> image, std::optional<std::string> as,
                 std::optional<std::string> archive) {
    cli::PushArgs a;
    a.image = std::move(image);
    a.target = std::move(as);
    if (archive) a.archive = *archive;
    return a;
  };
  const struct {
    cli::PushArgs args;
    std::string want;
  } kCases[] = {
      {args("myapp:1.0", std::nullopt, std::nullopt),
       "`myapp:1.0` is not an address on skiv.dev. Say where to push it: --as skiv.dev/<workspace>/<name>:<tag>."},
      {args(std::nullopt, " myapp:1.0", "a.tar"),
       "` myapp:1.0` does not name a registry, like skiv.dev/<workspace>/<name>:<tag>."},
      {args(std::nullopt, std::nullopt, std::nullopt), "Name the image to push: skiv push <image>[:<tag>]."},
      {args(std::nullopt, std::nullopt, "a.tar"),
       "Say where to push the archive: --as skiv.dev/<workspace>/<name>:<tag>."},
      {args(std::nullopt, "localhost/a", std::nullopt), "Name the image to push: skiv push <image>[:<tag>]."},
      {args("app", "localhost:5000/team/app:3", std::nullopt), "localhost:5000/team/app:3"},
      {args("localhost/x", std::nullopt, "a.tar"), "localhost/x:latest"},
  };
  for (const auto& c : kCases) {
    auto plan = commands::push::resolve_target(c.args);
    if (plan) {
      EXPECT_EQ(plan->target.display(), c.want);
    } else {
      EXPECT_EQ(plan.error().kind, ErrorKind::Usage);
      EXPECT_EQ(plan.error().message, c.want);
    }
  }
}

TEST(RegistryCredential, ReadsDockersConfiguration) {
  using registry::Credential;
  std::vector<std::string> asked;
  auto helper = [&asked](std::string_view name, std::string_view server) -> std::optional<Credential> {
    asked.push_back(std::string(name) + " " + std::string(server));
    if (name == "good" && server == "https://r.example") return Credential{"u", "from-helper"};
    return std::nullopt;
  };
  auto auth = [](std::string_view text) { return R"({"auth":")" + registry::base64_encode(text) + R"("})"; };
  const struct {
    std::string config, want;
    std::vector<std::string> asked;
  } kCases[] = {
      {R"({"credHelpers":{"r.example":"good"}})", "u:from-helper", {"good r.example", "good https://r.example"}},
      {R"({"credHelpers":{"r.example":"gone"},"auths":{"r.example":)" + auth("a:b") + "}}", "<none>",
       {"gone r.example", "gone https://r.example"}},
      {R"({"credsStore":"gone","auths":{"r.example":)" + auth("a:b") + "}}", "a:b",
       {"gone r.example", "gone https://r.example"}},
      {R"({"auths":{"https://r.example/v1/":)" + auth(":s") + "}}", ":s", {}},
      {R"({"auths":{"r.example:5000":)" + auth("a:b") + "}}", "<none>", {}},
      {R"({"auths":{"http://r.example":)" + auth("first:x") + R"(,"https://r.example":)" + auth("second:y") + "}}",
       "first:x", {}},
      {R"({"auths":{"r.example":)" + auth("user:") + "}}", "<none>", {}},
      {R"({"auths":{"r.example":)" + auth("nocolon") + "}}", "<none>", {}},
      {R"({"auths":{"r.example":{"auth":"!!"}}})", "<none>", {}},
      {"not json", "<none>", {}},
  };
  for (const auto& c : kCases) {
    asked.clear();
    auto found = registry::docker_credential(c.config, "r.example", helper);
    EXPECT_EQ(found ? found->user + ":" + found->secret : "<none>", c.want) << c.config;
    EXPECT_EQ(asked, c.asked) << c.config;
  }
  EXPECT_EQ(registry::base64_decode("YTpi"), "a:b");
  EXPECT_EQ(registry::base64_decode("YQ=="), "a");
  EXPECT_EQ(registry::base64_decode("YQ="), std::nullopt);
  EXPECT_EQ(registry::base64_decode("Y=Q="), std::nullopt);
}

TEST(RegistryCredential, Base64BothWays) {
  // RFC 4648's examples: every length of the last group.
  const struct {
    std::string_view bytes, text;
  } kVectors[] = {{"", ""},
                  {"f", "Zg=="},
                  {"fo", "Zm8="},
                  {"foo", "Zm9v"},
                  {"foob", "Zm9vYg=="},
                  {"fooba", "Zm9vYmE="},
                  {"foobar", "Zm9vYmFy"}};
  for (auto [bytes, text] : kVectors) {
    EXPECT_EQ(registry::base64_encode(bytes), text) << bytes;
    EXPECT_EQ(registry::base64_decode(text), bytes) << text;
  }
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (std::size_t length : {254u, 255u, 256u}) {
    std::string bytes = all.substr(0, length);
    std::string text = registry::base64_encode(bytes);
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(registry::base64_decode(text), bytes) << length;
  }
  EXPECT_EQ(registry::base64_encode(all.substr(250)), "+vv8/f7/");
  const std::string_view kRefused[] = {"Zg=",    "Z===", "=Zg=", "Zg=A",
                                       "Zm9v\n", "Zm 9", "Zm-_", "Zm9vYg=\n"};
  for (std::string_view text : kRefused)
    EXPECT_EQ(registry::base64_decode(text), std::nullopt) << text;
}

}  // namespace
}  // namespace skiv::test
