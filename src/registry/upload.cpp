#include "registry/upload.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "output.hpp"
#include "units.hpp"

namespace skiv::registry {
namespace {

using units::human_size;

constexpr int kMaxRestarts = 3;
constexpr unsigned kMaxFailures = 5;
constexpr unsigned kCloseAttempts = 6;
// Far beyond any blob or chunk, and small enough that the upload's bound on bytes sent cannot
// overflow.
constexpr std::uint64_t kMaxBudgetedSize = std::uint64_t{1} << 60;

struct Source {
  int fd = -1;
  std::uint64_t start = 0;
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
};

Status read_exactly(int fd, std::uint64_t at, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd, into + done, size - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("Could not read the image: " + std::string(std::strerror(errno)));
    if (got == 0) return fail("Could not read the image: the file ended early");
    done += static_cast<std::size_t>(got);
  }
  return {};
}

std::string percent(std::uint64_t held, std::uint64_t size) {
  char text[32];
  // Callers pass held <= size, so the text is at most "100%".
  (void)std::snprintf(text, sizeof text, "%.0f%%",
                size == 0 ? 100.0 : static_cast<double>(held) * 100.0 / static_cast<double>(size));
  return text;
}

std::string with_digest(const std::string& url, std::string_view digest) {
  std::string out = url + (url.find('?') == std::string::npos ? "?" : "&") + "digest=";
  for (char c : digest) {
    if (c == ':') {
      out += "%3A";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// How one upload attempt ended: done, or lost (start the blob again for this reason).
struct Outcome {
  bool done = false;
  std::string lost;
};

class Upload {
 public:
  Upload(Client& client, const image::Blob& blob, const std::string& archive_path,
         ChunkBuffer& chunks, const Report& report)
      : client_(client),
        blob_(blob),
        archive_path_(archive_path),
        chunks_(chunks),
        chunk_(chunks.chunk_size()),
        report_(report) {}

  std::uint64_t sent = 0;

  Result<Outcome> attempt() {
    sent = 0;
    std::string start_url = client_.base + "/v2/" + client_.name + "/blobs/uploads/";
    SKIV_TRY_ASSIGN(Answer opened, send_with_retries(client_, "POST", start_url, {}, std::string_view()));
    if (opened.status != 202) return fail("Could not start an upload: " + error_text(opened));
    std::string url = absolute_location(client_, opened.location, "");
    if (url.empty()) return fail("The registry started an upload without saying where.");

    Source source;
    std::string path = archive_path_;
    if (const auto* in_file = std::get_if<image::InFile>(&blob_.source)) {
      path = in_file->path;
    } else {
      source.start = std::get<image::InArchive>(blob_.source).offset;
    }
    source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) return fail("Could not open " + path + ": " + std::strerror(errno));

    const std::uint64_t size = blob_.size;
    const std::uint64_t chunks = (size + chunk_ - 1) / chunk_;
    const std::uint64_t shown_total = std::max<std::uint64_t>(chunks, 1);
    std::uint64_t offset = 0;
    unsigned failures = 0;
    // Bytes of the chunks the registry accepted (a 202 answer to the PATCH, or a probe after a
    // failed send that shows it took some), against a bound: the blob three times over and one
    // chunk for each failure allowed. A registry that forgets what it took every other time, or
    // takes a few bytes of each chunk, keeps the loop making progress and would otherwise be
    // sent the blob again and again, for ever. Sends that failed and took nothing are not
    // counted: the failure limit of each chunk bounds them, and a registry under load may turn
    // several away before it takes one.
    std::uint64_t pushed = 0;
    const std::uint64_t budget =
        3 * std::min(size, kMaxBudgetedSize) + kMaxFailures * std::min(chunk_, kMaxBudgetedSize);
    // A failed chunk counts toward the limit, whatever the reason, so no answer can make the
    // loop go round for ever.
    auto failed_once = [&](const std::string& last) -> Status {
      ++failures;
      if (failures > kMaxFailures) {
        return fail("A chunk failed " + std::to_string(failures) + " times; the last: " + last);
      }
      return {};
    };
    // A failed attempt at the chunk from `at`: counted, told, and waited out.
    auto retry_later = [&](std::uint64_t at, const std::string& last,
                           std::chrono::seconds wait) -> Status {
      SKIV_TRY(failed_once(last));
      report_.err("    chunk at " + human_size(at) + " failed (" + last + "); trying again\n");
      client_.sleep(wait);
      return {};
    };
    // A chunk of `len` bytes that the registry took, as its answer or a probe shows (`offset`
    // has moved past where the chunk started): its bytes count toward the bound, and the next
    // chunk starts with no failures.
    auto taken = [&](std::uint64_t len) {
      pushed += len;
      ++sent;
      failures = 0;
      if (chunks > 1) {
        report_.err("    chunk " + std::to_string(std::min(sent, shown_total)) + "/" +
                    std::to_string(shown_total) + "  " + human_size(len) + "  " +
                    percent(offset, size) + "\n");
      }
    };
    // Asks the registry how much of the blob it holds after a failed send of the chunk of `len`
    // bytes from `offset`: nothing when the upload goes on from there (`offset` moved to it),
    // else how the attempt ends. A registry that holds more than before took the chunk, though
    // its answer was lost or a failure (a proxy that timed out while the registry stored it).
    auto resume = [&](std::uint64_t len) -> std::optional<Result<Outcome>> {
      UploadProgress progress = upload_progress(client_, url);
      if (auto* held = std::get_if<Held>(&progress)) {
        const std::uint64_t before = std::exchange(offset, held->bytes);
        if (offset > before) taken(len);
        return std::nullopt;
      }
      if (auto* lost = std::get_if<Lost>(&progress)) return Outcome{false, lost->reason};
      return std::unexpected(std::get<Failed>(progress).error);
    };
    while (offset < size) {
      std::uint64_t len = std::min(chunk_, size - offset);
      if (len > budget - pushed) {
        return fail("The registry was sent " + std::to_string(pushed) + " bytes for a " +
                    std::to_string(size) + "-byte blob and still holds only " +
                    std::to_string(offset) + ".");
      }
      SKIV_TRY_ASSIGN(char* buffer, chunks_.data());
      SKIV_TRY(
          read_exactly(source.fd, source.start + offset, buffer, static_cast<std::size_t>(len)));
      Headers headers = {{"content-type", "application/octet-stream"},
                         {"content-range", std::to_string(offset) + "-" +
                                               std::to_string(offset + std::max<std::uint64_t>(len, 1) - 1)}};
      auto answer = send_authorized(client_, "PATCH", url, headers,
                                    std::string_view(buffer, static_cast<std::size_t>(len)));
      std::string last;
      std::optional<std::uint64_t> retry_after;
      if (answer && answer->status == 202) {
        url = absolute_location(client_, answer->location, url);
        std::uint64_t held = parse_range(answer->range).value_or(offset + len);
        if (held > size) {
          return fail("The registry says it holds " + std::to_string(held) + " bytes of a " +
                      std::to_string(size) + "-byte blob.");
        }
        std::uint64_t before = offset;
        offset = held != 0 ? held : offset + len;
        // An accepted chunk that leaves the registry holding no more than before is no
        // progress: it counts as a failed attempt, with its wait, or such a registry would be
        // sent the same chunk for ever. Its bytes count toward the bound all the same.
        if (offset <= before) {
          pushed += len;
          SKIV_TRY(retry_later(before,
                               "the registry still holds " + std::to_string(offset) + " bytes",
                               backoff(failures)));
          continue;
        }
        taken(len);
        continue;
      }
      if (answer && (answer->status == 404 || answer->status == 416)) {
        SKIV_TRY(failed_once(error_text(*answer)));
        if (auto ended = resume(len)) return std::move(*ended);
        continue;
      }
      if (answer && answer->status == 413) {
        return fail("A " + human_size(len) + " chunk was refused as too large (" +
                    error_text(*answer) + "). Try a smaller --chunk-size.");
      }
      if (answer && answer->status != 429 && answer->status < 500) {
        return fail("A chunk was refused: " + error_text(*answer));
      }
      if (answer) {
        last = error_text(*answer);
        retry_after = answer->retry_after;
      } else {
        last = answer.error().message;
      }
      std::chrono::seconds wait =
          retry_after ? std::chrono::seconds(std::min(*retry_after, kMaxRetryAfter)) : backoff(failures);
      SKIV_TRY(retry_later(offset, last, wait));
      if (auto ended = resume(len)) return std::move(*ended);
    }
    return close(url);
  }

 private:
  Result<Outcome> close(const std::string& url) {
    Headers headers = {{"content-type", "application/octet-stream"}};
    for (unsigned a = 0; a < kCloseAttempts; ++a) {
      auto answer = send_authorized(client_, "PUT", with_digest(url, blob_.digest), headers,
                                    std::string_view());
      if (answer && answer->status == 201) return Outcome{true, {}};
      bool retry = !answer || answer->status == 404 || answer->status == 429 || answer->status >= 500;
      if (!retry) {
        return fail("The registry did not take " + blob_.digest + ": " + error_text(*answer));
      }
      std::string last = answer ? error_text(*answer) : answer.error().message;
      if (a + 1 == kCloseAttempts) {
        return fail("Closing the upload failed " + std::to_string(kCloseAttempts) +
                    " times; the last: " + last);
      }
      client_.sleep(std::chrono::seconds(std::min<std::uint64_t>(std::uint64_t{2} << a, 30)));
      SKIV_TRY_ASSIGN(bool there, blob_exists(client_, blob_.digest));
      if (there) return Outcome{true, {}};
      std::string probe_url = url;
      UploadProgress progress = upload_progress(client_, probe_url);
      if (auto* held = std::get_if<Held>(&progress)) {
        if (held->bytes == blob_.size) continue;
        return Outcome{false, "the upload lost bytes"};
      }
      if (auto* lost = std::get_if<Lost>(&progress)) return Outcome{false, lost->reason};
      return std::unexpected(std::get<Failed>(progress).error);
    }
    return Outcome{true, {}};
  }

  Client& client_;
  const image::Blob& blob_;
  const std::string& archive_path_;
  ChunkBuffer& chunks_;
  std::uint64_t chunk_;
  const Report& report_;
};

}  // namespace

Result<char*> ChunkBuffer::data() {
  if (!bytes_) {
    // Not zero-filled: every chunk is read in full before it is sent, and pages the blobs never
    // reach are never touched.
    bytes_ = big_buffer::Buffer::allocate(static_cast<std::size_t>(chunk_size_), advise_);
    if (!bytes_) return fail("Not enough memory for a chunk of " + human_size(chunk_size_) + ".");
  }
  return bytes_.data();
}

Report Report::standard() {
  return Report{[](std::string_view text) { (void)output::write_stdout(text); },
                // Retry lines carry the registry's own words (its error message, an upload
                // Location), so what goes to a terminal is sanitised.
                [](std::string_view raw) {
                  std::string shown = output::for_stderr(raw);
                  std::string_view text = shown;
                  while (!text.empty()) {
                    ssize_t put = ::write(STDERR_FILENO, text.data(), text.size());
                    if (put <= 0) return;
                    text.remove_prefix(static_cast<std::size_t>(put));
                  }
                }};
}

std::string result_line(std::string_view label, std::string_view digest, std::uint64_t size,
                        std::string_view outcome) {
  std::string padded_label(label);
  if (padded_label.size() < 6) padded_label.resize(6, ' ');
  std::string shown = human_size(size);
  if (shown.size() < 10) shown.insert(0, 10 - shown.size(), ' ');
  return "  " + padded_label + " " + std::string(digest.substr(0, 19)) + "  " + shown + "  " +
         std::string(outcome) + "\n";
}

Status upload_blob(Client& client, std::string_view label, const image::Blob& blob,
                   const std::string& archive_path, ChunkBuffer& chunks,
                   std::set<std::string>& handled, const Report& report) {
  if (!handled.insert(blob.digest).second) return {};
  SKIV_TRY_ASSIGN(bool there, blob_exists(client, blob.digest));
  if (there) {
    report.out(result_line(label, blob.digest, blob.size, "already on the registry, skipped"));
    return {};
  }
  Upload upload(client, blob, archive_path, chunks, report);
  for (int restarts = 0;; ++restarts) {
    SKIV_TRY_ASSIGN(Outcome outcome, upload.attempt());
    if (outcome.done) break;
    if (restarts == kMaxRestarts) return fail(outcome.lost);
    report.err("    " + outcome.lost + "; starting this blob again\n");
  }
  std::string done = upload.sent <= 1 ? "uploaded" : "uploaded in " + std::to_string(upload.sent) + " chunks";
  report.out(result_line(label, blob.digest, blob.size, done));
  return {};
}

}  // namespace skiv::registry
