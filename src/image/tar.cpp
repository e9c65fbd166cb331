/*
 * Walks a tar archive one header at a time with pread, checking each header's checksum and size
 * against the file length before it trusts them. Extension records (PAX 'x', GNU 'L'/'K') are
 * gathered into a Pending, which overrides the path, link and size of the next real entry and is
 * reset once that entry is visited. Numeric fields are read as octal or as GNU base-256. The walk
 * ends well at the first all-zero block, and a failure while still on the first header is reported
 * as not_tar instead of unreadable.
 */
#include "image/tar.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace skiv::image::tar {
namespace {

constexpr std::uint64_t kBlock = 512;
// Extension records (PAX headers, GNU long names) are read into memory: a bound keeps a
// hostile archive from asking for gigabytes.
constexpr std::uint64_t kMaxExtension = 1 << 20;

using Header = std::array<unsigned char, kBlock>;

// Rounds up to a whole number of blocks: 0 stays 0, 1 and 512 give 512, and 513 gives 1024.
std::uint64_t round_up(std::uint64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// A NUL-terminated field of at most `width` bytes.
std::string field(const Header& h, std::size_t at, std::size_t width) {
  const char* start = reinterpret_cast<const char*>(h.data() + at);
  // strnlen stops at the width, so a field that fills all its bytes with no NUL still yields
  // exactly `width` bytes.
  return std::string(start, ::strnlen(start, width));
}

// An octal number (blank- or NUL-padded), or GNU's base-256 form when the high bit is set.
std::optional<std::uint64_t> number(const Header& h, std::size_t at, std::size_t width) {
  if (h[at] & 0x80) {
    // Only a first byte of exactly 0x80 is accepted, so the other width-1 bytes hold the value
    // big-endian.
    if (h[at] != 0x80) return std::nullopt;  // negative or beyond 64 bits
    std::uint64_t n = 0;
    for (std::size_t i = at + 1; i < at + width; ++i) {
      // The top 8 bits must be clear before the next shift, or a set bit would be lost.
      if (n >> 56) return std::nullopt;
      n = (n << 8) | h[i];
    }
    return n;
  }
  std::size_t i = at, end = at + width;
  while (i < end && h[i] == ' ') ++i;
  std::uint64_t n = 0;
  bool digits = false;
  for (; i < end && h[i] >= '0' && h[i] <= '7'; ++i) {
    // Keeping n below 2^61 makes n*8+7 fit in 64 bits.
    if (n >> 61) return std::nullopt;
    n = n * 8 + (h[i] - '0');
    digits = true;
  }
  // After the digits only spaces or NULs may follow: "0000644 \0" gives 420.
  for (; i < end; ++i) {
    if (h[i] != ' ' && h[i] != '\0') return std::nullopt;
  }
  // A field of only blanks is rejected rather than read as zero.
  if (!digits) return std::nullopt;
  return n;
}

bool checksum_ok(const Header& h) {
  auto stored = number(h, 148, 8);
  if (!stored) return false;
  std::uint64_t plain = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The checksum field counts as eight spaces. A match on either the unsigned sum or the sum of
    // bytes taken as signed chars is accepted.
    unsigned char c = (i >= 148 && i < 156) ? ' ' : h[i];
    plain += c;
    signed_sum += static_cast<signed char>(c);
  }
  return *stored == plain || static_cast<std::int64_t>(*stored) == signed_sum;
}

bool all_zero(const Header& h) {
  for (unsigned char c : h) {
    if (c != 0) return false;
  }
  return true;
}

// Reads exactly `n` bytes at `at`; false on a short read or an error (errno tells which).
bool read_at(int fd, std::uint64_t at, void* into, std::size_t n) {
  auto* out = static_cast<char*>(into);
  while (n > 0) {
    ssize_t got = ::pread(fd, out, n, static_cast<off_t>(at));
    // EINTR retries at the same offset. A zero return means end of file, and errno is cleared so
    // callers can tell that from a real error.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    out += got;
    at += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// What extension headers (GNU long names, PAX records) say about the entry that follows them.
struct Pending {
  // The long_* values come from GNU 'L'/'K' records and the pax_* values from 'x' records. walk
  // prefers pax, then long, then the header's own fields.
  std::optional<std::string> long_path, long_link, pax_path, pax_link;
  // The PAX size, when `sized`: a plain value that is always set, so no path can read it unset.
  bool sized = false;
  std::uint64_t size = 0;
};

// PAX records: "LEN key=value\n", LEN counting the whole record.
void read_pax(std::string_view text, Pending& pending) {
  while (!text.empty()) {
    std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return;
    std::uint64_t len = 0;
    for (char c : text.substr(0, space)) {
      // Accumulation stops once len passes the text size, so the digits can never overflow.
      if (c < '0' || c > '9' || len > text.size()) return;
      len = len * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // LEN must cover more than its digits and the space, and fit in what remains. "18
    // path=some/file\n" is 18 bytes and gives the record "path=some/file".
    if (len <= space + 1 || len > text.size()) return;
    std::string_view record = text.substr(space + 1, len - space - 1);
    text.remove_prefix(len);
    if (record.ends_with('\n')) record.remove_suffix(1);
    std::size_t eq = record.find('=');
    // A record with no '=' is skipped, and the text has already moved past it.
    if (eq == std::string_view::npos) continue;
    std::string_view key = record.substr(0, eq), value = record.substr(eq + 1);
    if (key == "path") pending.pax_path = std::string(value);
    if (key == "linkpath") pending.pax_link = std::string(value);
    if (key == "size") {
      std::uint64_t n = 0;
      bool ok = !value.empty();
      for (char c : value) {
        // A bad or overflowing size leaves any earlier PAX size in place.
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) ok = false;
        if (ok) n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (ok) {
        pending.sized = true;
        pending.size = n;
      }
    }
  }
}

}  // namespace

std::expected<void, WalkError> walk(int fd, const std::function<void(const Entry&)>& visit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(WalkError{Failure::not_tar, std::strerror(errno)});
  const auto file_size = static_cast<std::uint64_t>(st.st_size);

  Pending pending;
  std::uint64_t at = 0;
  bool first = true;
  // `first` is cleared only after a header passes its checksum and size checks, so those failures
  // still count as not_tar.
  auto error = [&](std::string reason) {
    return std::unexpected(
        WalkError{first ? Failure::not_tar : Failure::unreadable, std::move(reason)});
  };
  for (;;) {
    Header h{};
    if (at + kBlock > file_size) {
      return error(first ? "the file is shorter than one tar header"
                         : "the archive ends at byte " + std::to_string(file_size) +
                               " without its end marker");
    }
    if (!read_at(fd, at, h.data(), kBlock)) {
      return error(errno != 0 ? std::strerror(errno) : "the file ended early");
    }
    // One zero block after any entry ends the walk successfully.
    if (all_zero(h)) {
      if (first) return error("the first header is empty");
      return {};
    }
    if (!checksum_ok(h)) {
      return error("the header at byte " + std::to_string(at) + " has a bad checksum");
    }
    auto header_size = number(h, 124, 12);
    if (!header_size) {
      return error("the header at byte " + std::to_string(at) + " has an unreadable size");
    }
    first = false;
    char flag = static_cast<char>(h[156]);
    std::uint64_t size = *header_size;
    bool extension = flag == 'x' || flag == 'g' || flag == 'L' || flag == 'K';
    // A PAX size replaces the header size for the next real entry only. Extension records keep
    // their own size.
    if (!extension && pending.sized) size = pending.size;
    const std::uint64_t data = at + kBlock;
    // The check before the header read guarantees data <= file_size, so this subtraction cannot
    // wrap.
    if (size > file_size - data) {
      return error("the entry at byte " + std::to_string(at) + " claims " + std::to_string(size) +
                   " bytes, past the end of the file");
    }
    // The data is padded to whole blocks: with at=0 and size 700, data is 512 and next is 1536.
    const std::uint64_t next = data + round_up(size);
    if (extension) {
      if (size > kMaxExtension) {
        return error("an extension header at byte " + std::to_string(at) + " is too large");
      }
      std::string text(size, '\0');
      if (!read_at(fd, data, text.data(), text.size())) {
        return error(errno != 0 ? std::strerror(errno) : "the file ended early");
      }
      if (flag == 'x') {
        read_pax(text, pending);
      } else if (flag == 'L' || flag == 'K') {
        // A GNU long name ends at its first NUL inside the data.
        text.resize(::strnlen(text.c_str(), text.size()));
        (flag == 'L' ? pending.long_path : pending.long_link) = std::move(text);
      }  // global PAX records ('g') hold nothing this reader uses
      at = next;
      continue;
    }

    Entry entry;
    entry.size = size;
    entry.offset = data;
    std::string name = field(h, 0, 100);
    bool ustar = std::memcmp(h.data() + 257, "ustar", 5) == 0;
    // Only the POSIX magic "ustar\0" has its prefix field joined to the name. Other magics keep
    // the plain name.
    if (ustar && std::memcmp(h.data() + 257, "ustar\0", 6) == 0) {
      std::string prefix = field(h, 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    entry.path = pending.pax_path    ? *pending.pax_path
                 : pending.long_path ? *pending.long_path
                                     : name;
    entry.link = pending.pax_link    ? *pending.pax_link
                 : pending.long_link ? *pending.long_link
                                     : field(h, 157, 100);
    switch (flag) {
      case '0':
      case '\0':
      // Type '7' and the old-style '\0' are both read as regular files.
      case '7':
        entry.type = Type::file;
        break;
      case '1':
        entry.type = Type::hard_link;
        break;
      case '2':
        entry.type = Type::symlink;
        break;
      default:
        entry.type = Type::other;
        break;
    }
    // Links and directories carry no data even when a size is written.
    if (entry.type != Type::file) entry.size = 0;
    visit(entry);
    // Resetting here makes extension records apply to exactly one entry.
    pending = Pending{};
    at = next;
  }
}

}  // namespace skiv::image::tar
