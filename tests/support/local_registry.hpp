// A real container registry for end-to-end tests: Debian's docker-registry on a loopback port,
// started in a temporary directory and stopped (by its process id) when the object goes. With
// token auth, a token server in the test process signs the registry's tokens (RS256, its
// self-signed certificate in the registry's root bundle) for the user "skiv" and the password
// given.
//
//   LocalRegistry registry(LocalRegistry::Auth::token, "secret");
//   box.run({"push", "--archive", tar, "--as", registry.host() + "/team/app:1"}, ...);
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace skiv::test {

class LocalRegistry {
 public:
  enum class Auth { none, token };
  explicit LocalRegistry(Auth auth, std::string password = "");
  ~LocalRegistry();
  LocalRegistry(const LocalRegistry&) = delete;
  LocalRegistry& operator=(const LocalRegistry&) = delete;

  bool started() const;
  std::string host() const;  // 127.0.0.1:PORT
  // skopeo's options for this registry (no TLS, the credentials when it wants them).
  std::vector<std::string> skopeo_flags(const std::string& prefix) const;
  std::string policy_path() const;  // a policy.json that accepts anything
  std::string log() const;         // the registry's output, for failure messages

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skiv::test
