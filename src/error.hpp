// Errors as values: every operation that can fail returns Result<T>, and the error travels
// up unchanged to main, which alone prints "skiv: {message}" and picks the exit status.
//
//   SKIV_TRY_ASSIGN(auto repo, context::resolve_repo(ctx));
//   if (!found) return std::unexpected(Error::failed("No such issue."));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace skiv {

enum class ErrorKind : std::uint8_t { Failed = 0, Usage = 1, SignIn = 2, Pending = 3 };

struct Error {
  std::string message;
  bool quiet = false;
  ErrorKind kind = ErrorKind::Failed;
  // Set when the run's exit status is given rather than the kind's (a --jq filter's
  // halt_error): main writes `message` on stderr exactly as it is, without "skiv: ".
  std::optional<std::uint8_t> given_status;

  static Error failed(std::string message) { return {std::move(message), false, ErrorKind::Failed}; }
  static Error usage(std::string message) { return {std::move(message), false, ErrorKind::Usage}; }
  static Error sign_in(std::string message) { return {std::move(message), false, ErrorKind::SignIn}; }
  static Error quiet_error(ErrorKind kind) { return {{}, true, kind}; }
  static Error with_status(std::string text, std::uint8_t status) {
    return {std::move(text), false, ErrorKind::Failed, status};
  }

  // 1, 2, 4 or 8, or the given status.
  std::uint8_t exit_status() const {
    if (given_status) return *given_status;
    static constexpr std::uint8_t kStatus[] = {1, 2, 4, 8};
    return kStatus[static_cast<std::uint8_t>(kind)];
  }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error::failed(std::move(message)));
}
inline std::unexpected<Error> usage(std::string message) {
  return std::unexpected(Error::usage(std::move(message)));
}

}  // namespace skiv

#define SKIV_CONCAT_INNER(a, b) a##b
#define SKIV_CONCAT(a, b) SKIV_CONCAT_INNER(a, b)

// Returns the error of a failed Result from the enclosing function.
#define SKIV_TRY(expr)                                     \
  do {                                                     \
    auto&& skiv_try_result = (expr);                       \
    if (!skiv_try_result) {                                \
      return std::unexpected(std::move(skiv_try_result).error()); \
    }                                                      \
  } while (false)

// Declares `decl` from the value of a Result, or returns its error.
#define SKIV_TRY_ASSIGN(decl, expr) SKIV_TRY_ASSIGN_IMPL(SKIV_CONCAT(skiv_try_, __LINE__), decl, expr)
#define SKIV_TRY_ASSIGN_IMPL(tmp, decl, expr)        \
  auto tmp = (expr);                                 \
  if (!tmp) {                                        \
    return std::unexpected(std::move(tmp).error());  \
  }                                                  \
  decl = std::move(*tmp)
