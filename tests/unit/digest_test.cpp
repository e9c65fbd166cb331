/*
 * Checks SHA-256 at two layers against fixed vectors: digest::sha256_hex and image::sha256_digest
 * over a whole string, then the streaming crypto_library::Sha256 and image::Sha256 fed in pieces
 * of growing size. The image variants must give the same hex digest behind a "sha256:" prefix.
 */
#include "digest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crypto_library.hpp"
#include "image/digest.hpp"
#include "image/image.hpp"

namespace skiv::test {
namespace {

// FIPS 180-2's examples; the long one crosses SHA-256's 64-byte blocks unevenly.
const struct {
  std::string in;
  std::string want;
} kSha256Vectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Digest, Sha256OfATextInOnePiece) {
  for (const auto& v : kSha256Vectors) {
    EXPECT_EQ(digest::sha256_hex(v.in), v.want) << v.in.substr(0, 60);
    EXPECT_EQ(image::sha256_digest(v.in), "sha256:" + v.want) << v.in.substr(0, 60);
  }
}

TEST(Digest, Sha256StreamedInUnevenPiecesIsTheSame) {
  ASSERT_TRUE(crypto_library::load());
  for (const auto& v : kSha256Vectors) {
    crypto_library::Sha256 hash;
    image::Sha256 prefixed;
    std::size_t at = 0;
    // Piece sizes run 1, 4, 13, 40, 121, and so on; substr cuts the last piece short. For "abc"
    // the pieces are "a" then "bc", and the empty vector gets no update at all.
    for (std::size_t step = 1; at < v.in.size(); step = step * 3 + 1) {
      std::string_view piece = std::string_view(v.in).substr(at, step);
      hash.update(piece);
      prefixed.update(piece);
      at += piece.size();
    }
    EXPECT_EQ(hash.finish(), v.want) << v.in.substr(0, 60);
    EXPECT_EQ(prefixed.finish(), "sha256:" + v.want) << v.in.substr(0, 60);
  }
}

}  // namespace
}  // namespace skiv::test
