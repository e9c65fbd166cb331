/*
 * Binds six EVP functions from libcrypto on the first call to loaded(), whose function-local
 * static does the load once and keeps its outcome (the api or an error) for the rest of the run.
 * load() turns that outcome into a Status. Sha256 holds one EVP_MD_CTX as an opaque pointer: the
 * constructor makes it and sets it up for SHA-256, update feeds it, finish reads the digest and
 * the destructor frees it. Each method does nothing when the context is null, so a failed load or
 * setup leaves finish returning an empty text.
 */
#include "crypto_library.hpp"

#include <openssl/evp.h>

#include "dynlib.hpp"
#include "textutil.hpp"

namespace skiv::crypto_library {
namespace {

// libcrypto is loaded by the first digest rather than linked: its 21,000 relocations alone
// cost a run that hashes nothing (help, --version, completion) about two thirds of its start.
// Only types and constants come from the headers.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

struct Crypto {
  decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) digest_init = nullptr;
  decltype(&EVP_DigestUpdate) digest_update = nullptr;
  decltype(&EVP_DigestFinal_ex) digest_final = nullptr;
};

const dynlib::Loaded<Crypto>& loaded() {
  static const auto once = dynlib::load<Crypto>(
      kCryptoLibrary, "Could not load libcrypto: ", [](dynlib::Binder& need, Crypto& api) {
        need("EVP_MD_CTX_new", api.md_ctx_new);
        need("EVP_MD_CTX_free", api.md_ctx_free);
        need("EVP_sha256", api.sha256);
        need("EVP_DigestInit_ex", api.digest_init);
        need("EVP_DigestUpdate", api.digest_update);
        need("EVP_DigestFinal_ex", api.digest_final);
      });
  return once;
}

EVP_MD_CTX* context(void* held) { return static_cast<EVP_MD_CTX*>(held); }

}  // namespace

Status load() {
  if (loaded().api == nullptr) return fail(loaded().error);
  return {};
}

Sha256::Sha256() {
  const Crypto* api = loaded().api;
  if (api == nullptr) return;
  EVP_MD_CTX* ctx = api->md_ctx_new();
  // A context that cannot be set up for SHA-256 is freed at once, so context_ stays null and later
  // calls skip it.
  if (ctx != nullptr && api->digest_init(ctx, api->sha256(), nullptr) != 1) {
    api->md_ctx_free(ctx);
    ctx = nullptr;
  }
  context_ = ctx;
}

Sha256::~Sha256() {
  if (context_ != nullptr) loaded().api->md_ctx_free(context(context_));
}

void Sha256::update(std::string_view bytes) {
  if (context_ != nullptr)
    loaded().api->digest_update(context(context_), bytes.data(), bytes.size());
}

std::string Sha256::finish() {
  // EVP_MAX_MD_SIZE fits any EVP digest; for SHA-256, length comes back as 32, which hex turns
  // into 64 characters.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (context_ == nullptr || loaded().api->digest_final(context(context_), md, &length) != 1) {
    return {};
  }
  return textutil::hex(std::span<const unsigned char>(md, length));
}

}  // namespace skiv::crypto_library
