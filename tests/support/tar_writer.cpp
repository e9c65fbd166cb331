/*
 * Builds tar archives byte by byte in memory for tests. Each entry method writes one 512-byte
 * ustar header through header(). File entries add their content, which data() pads to a 512-byte
 * boundary, and everything is appended to out_. finish() returns out_ with the two zero blocks
 * that end an archive. pax_file and gnu_long_file emit an extension entry before the file entry it
 * describes. gzip and gunzip wrap zlib in gzip format, and digest_of forwards to
 * image::sha256_digest.
 */
#include "support/tar_writer.hpp"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "image/image.hpp"

namespace skiv::test {

void TarWriter::header(std::string_view name, char type, std::size_t size, std::string_view link) {
  char h[512] = {};
  std::memcpy(h, name.data(), std::min<std::size_t>(name.size(), 100));
  // Numeric fields are zero-padded octal: mode 0644 becomes "0000644", and owner and group are
  // zero.
  std::snprintf(h + 100, 8, "%07o", 0644);
  std::snprintf(h + 108, 8, "%07o", 0);
  std::snprintf(h + 116, 8, "%07o", 0);
  // The size takes eleven octal digits, so 1000 bytes is written as "00000001750".
  std::snprintf(h + 124, 12, "%011zo", size);
  std::snprintf(h + 136, 12, "%011o", 0);
  h[156] = type;
  if (!link.empty()) std::memcpy(h + 157, link.data(), std::min<std::size_t>(link.size(), 100));
  // "ustar" with its terminating NUL, then version "00", marks the POSIX ustar format.
  std::memcpy(h + 257, "ustar", 6);
  std::memcpy(h + 263, "00", 2);
  // The checksum is computed with its own field as eight spaces, summing all 512 bytes as
  // unsigned.
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  // Six octal digits and a NUL; the field's last byte stays a space.
  std::snprintf(h + 148, 8, "%06o", sum);
  out_.append(h, 512);
}

void TarWriter::data(std::string_view bytes) {
  out_.append(bytes);
  // Pads to the next block: 700 bytes get 324 zeros, and a multiple of 512, including zero, gets
  // none through the outer modulo.
  out_.append((512 - bytes.size() % 512) % 512, '\0');
}

TarWriter& TarWriter::file(std::string_view path, std::string_view bytes) {
  header(path, '0', bytes.size());
  data(bytes);
  return *this;
}

TarWriter& TarWriter::hard_link(std::string_view path, std::string_view target) {
  header(path, '1', 0, target);
  return *this;
}

TarWriter& TarWriter::symlink(std::string_view path, std::string_view target) {
  header(path, '2', 0, target);
  return *this;
}

TarWriter& TarWriter::directory(std::string_view path) {
  header(path, '5', 0);
  return *this;
}

TarWriter& TarWriter::pax_file(std::string_view path, std::string_view bytes) {
  std::string record = " path=" + std::string(path) + "\n";
  std::size_t len = record.size() + 1;
  while (std::to_string(len).size() + record.size() != len) ++len;
  record = std::to_string(len) + record;
  header("PaxHeaders/x", 'x', record.size());
  data(record);
  // The pax record gives the entry's path, so the name in the following ustar header is not the
  // path readers use.
  return file("stand-in-name", bytes);
}

TarWriter& TarWriter::gnu_long_file(std::string_view path, std::string_view bytes) {
  std::string name = std::string(path) + '\0';
  header("././@LongLink", 'L', name.size());
  data(name);
  // The header keeps only the first 99 characters; the full path with its NUL is the data of the
  // preceding L entry.
  return file(path.substr(0, 99), bytes);
}

std::string TarWriter::finish() const { return out_ + std::string(1024, '\0'); }

std::string gzip(std::string_view bytes) {
  z_stream z{};
  // Window bits 15 plus 16 select the gzip wrapper instead of a bare zlib stream, at compression
  // level 6.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound plus slack is large enough for a single Z_FINISH call to finish the whole stream.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string digest_of(std::string_view bytes) { return image::sha256_digest(bytes); }

}  // namespace skiv::test

namespace skiv::test {
std::string gunzip(std::string_view bytes) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  std::string out;
  char buffer[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  int rc = Z_OK;
  // Inflates through a 64 KiB buffer until inflate stops returning Z_OK. Only Z_STREAM_END counts
  // as success, so truncated or corrupt input returns an empty string.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "";
}
}  // namespace skiv::test
