#include "image/gzip_blocks.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "big_buffer.hpp"
#include "zlib_library.hpp"

namespace skiv::image {
namespace {

constexpr std::size_t kWindow = std::size_t{32} * 1024;  // deflate's largest distance
constexpr unsigned kMaxThreads = 16;
// The header zlib writes for level 6 without a header of our own: no name, mtime 0, Unix.
constexpr unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

// One block on its way through: filled by the calling thread, deflated by a worker (or by the
// calling thread when there are none), then written out in order and reused.
struct Slot {
  unsigned char* in = nullptr;  // the dictionary, then the block
  std::size_t dict = 0;
  std::size_t len = 0;
  unsigned char* out = nullptr;  // in the state's memory, or in `grown` once a block outgrew it
  std::unique_ptr<unsigned char[]> grown;
  std::size_t out_cap = 0;
  std::size_t out_len = 0;
  uLong crc = 0;
  bool last = false;
  bool done = false;  // guarded by the state's mutex while workers run
  std::string error;
};

// A raw deflate stream (no wrapper: the member has one header and one trailer for all blocks).
struct Deflater {
  const zlib_library::Zlib& zlib;
  z_stream z{};
  bool ready = false;
  explicit Deflater(const zlib_library::Zlib& loaded) : zlib(loaded) {
    ready = zlib.deflate_init_raw(z, 6) == Z_OK;
  }
  ~Deflater() {
    if (ready) zlib.deflate_end(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

// Fills in the slot's output, CRC and error; never throws.
void deflate_block(Slot& slot, Deflater& deflater) noexcept {
  slot.out_len = 0;
  slot.error.clear();
  if (!deflater.ready) {
    slot.error = "the compressor could not start";
    return;
  }
  const zlib_library::Zlib& zlib = deflater.zlib;
  z_stream& z = deflater.z;
  // A reset stream with the same dictionary deflates the same block to the same bytes, whatever
  // the stream compressed before.
  if (zlib.deflate_reset(&z) != Z_OK ||
      (slot.dict > 0 &&
       zlib.deflate_set_dictionary(&z, slot.in, static_cast<uInt>(slot.dict)) != Z_OK)) {
    slot.error = "the compressor failed";
    return;
  }
  z.next_in = slot.in + slot.dict;
  z.avail_in = static_cast<uInt>(slot.len);
  const int flush = slot.last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = slot.out + slot.out_len;
    z.avail_out = static_cast<uInt>(slot.out_cap - slot.out_len);
    int rc = zlib.deflate(&z, flush);
    slot.out_len = slot.out_cap - z.avail_out;
    if (rc == Z_STREAM_ERROR) {
      slot.error = "the compressor failed";
      return;
    }
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) break;
    // Out of room (a block that does not compress, with its stored-block overhead): grow.
    std::size_t cap = slot.out_cap * 2;
    std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[cap]);
    if (!bigger) {
      slot.error = "out of memory";
      return;
    }
    std::memcpy(bigger.get(), slot.out, slot.out_len);
    slot.grown = std::move(bigger);
    slot.out = slot.grown.get();
    slot.out_cap = cap;
  }
  slot.crc = zlib.crc32(0, slot.in + slot.dict, static_cast<uInt>(slot.len));
}

// Slot buffers start on cache lines of their own, so workers never share one.
std::size_t round_up(std::size_t size) { return (size + 63) / 64 * 64; }

void put_le32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

unsigned gzip_threads() {
  unsigned n = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  if (n == 0) n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, kMaxThreads);
}

struct GzipBlocks::State {
  Sink sink;
  std::size_t block;
  unsigned threads;

  // A ring of slots: sequence number s lives in slots[s % size]. The calling thread fills
  // `fill`; blocks below `queued` are handed to the workers, who take them in order (`taken`);
  // blocks below `emitted` are written out, and their slots are free again.
  std::vector<Slot> slots;
  big_buffer::Buffer memory;  // every slot's input and output
  std::uint64_t fill = 0;
  std::uint64_t queued = 0;
  std::uint64_t taken = 0;
  std::uint64_t emitted = 0;

  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable block_done;
  bool stop = false;
  std::vector<std::thread> workers;
  std::optional<Deflater> own;  // when no worker runs

  const zlib_library::Zlib* zlib = nullptr;  // loaded by the first write
  uLong crc = 0;                             // the CRC-32 of nothing
  std::uint64_t total = 0;
  bool started = false;
  bool finished = false;
  std::optional<std::string> broken;

  Slot& at(std::uint64_t seq) { return slots[seq % slots.size()]; }

  Status start() {
    SKIV_TRY_ASSIGN(zlib, zlib_library::load());
    std::size_t count = threads > 1 ? 2 * std::size_t{threads} + 2 : 2;
    slots.resize(count);
    // Room for a block that does not compress; deflate_block grows it if that is not enough.
    const std::size_t out_cap = round_up(block + block / 8 + 256);
    const std::size_t in_size = round_up(kWindow + block);
    memory = big_buffer::Buffer::allocate(count * (in_size + out_cap));
    if (!memory) return fail("out of memory");
    auto* next = reinterpret_cast<unsigned char*>(memory.data());
    for (Slot& slot : slots) {
      slot.in = next;
      slot.out = next + in_size;
      slot.out_cap = out_cap;
      next += in_size + out_cap;
    }
    for (unsigned i = 0; threads > 1 && i < threads; ++i) {
      try {
        workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer workers: the bytes are the same
      }
    }
    if (workers.empty()) own.emplace(*zlib);
    started = true;
    return {};
  }

  void work() {
    Deflater deflater(*zlib);
    std::unique_lock lock(mutex);
    for (;;) {
      work_ready.wait(lock, [&] { return stop || taken < queued; });
      if (stop) return;
      Slot& slot = at(taken++);
      lock.unlock();
      deflate_block(slot, deflater);
      lock.lock();
      slot.done = true;
      block_done.notify_one();
    }
  }

  void dispatch(std::uint64_t seq, bool last) {
    Slot& slot = at(seq);
    slot.last = last;
    if (own) {
      deflate_block(slot, *own);
      slot.done = true;
      queued = taken = seq + 1;
      return;
    }
    {
      std::lock_guard lock(mutex);
      slot.done = false;
      queued = seq + 1;
    }
    work_ready.notify_one();
  }

  bool is_done(Slot& slot, bool wait) {
    if (own) return slot.done;
    std::unique_lock lock(mutex);
    if (wait) block_done.wait(lock, [&] { return slot.done; });
    return slot.done;
  }

  // Writes out the oldest block in flight, waiting for it when `wait`; false when it was not
  // ready.
  Result<bool> emit(bool wait) {
    Slot& slot = at(emitted);
    if (!is_done(slot, wait)) return false;
    if (!slot.error.empty()) return fail(slot.error);
    if (emitted == 0) {
      SKIV_TRY(sink(std::string_view(reinterpret_cast<const char*>(kHeader), sizeof kHeader)));
    }
    SKIV_TRY(sink(std::string_view(reinterpret_cast<const char*>(slot.out), slot.out_len)));
    crc = zlib->crc32_combine(crc, slot.crc, static_cast<z_off_t>(slot.len));
    total += slot.len;
    ++emitted;
    return true;
  }

  // Hands the full block on and starts the next one, primed with the full block's last 32 KiB.
  Status next_block() {
    Slot& full = at(fill);
    dispatch(fill, false);
    ++fill;
    // The new block's slot held block fill - size; it must be written out first.
    while (emitted + slots.size() <= fill) {
      SKIV_TRY(emit(true));
    }
    // Keep the output moving while the workers deflate.
    while (emitted < queued) {
      SKIV_TRY_ASSIGN(bool wrote, emit(false));
      if (!wrote) break;
    }
    Slot& next = at(fill);
    next.dict = std::min(kWindow, full.len);
    std::memcpy(next.in, full.in + full.dict + full.len - next.dict, next.dict);
    next.len = 0;
    return {};
  }

  Status write(std::string_view raw) {
    if (!started) {
      SKIV_TRY(start());
    }
    while (!raw.empty()) {
      Slot* slot = &at(fill);
      if (slot->len == block) {
        SKIV_TRY(next_block());
        slot = &at(fill);
      }
      std::size_t n = std::min(block - slot->len, raw.size());
      std::memcpy(slot->in + slot->dict + slot->len, raw.data(), n);
      slot->len += n;
      raw.remove_prefix(n);
    }
    return {};
  }

  Status finish() {
    if (!started) {
      SKIV_TRY(start());
    }
    finished = true;
    dispatch(fill, true);
    while (emitted <= fill) {
      SKIV_TRY(emit(true));
    }
    unsigned char trailer[8];
    put_le32(trailer, static_cast<std::uint32_t>(crc));
    put_le32(trailer + 4, static_cast<std::uint32_t>(total));  // the size modulo 2^32
    return sink(std::string_view(reinterpret_cast<const char*>(trailer), sizeof trailer));
  }

  void join() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    work_ready.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
  }
};

GzipBlocks::GzipBlocks(Sink sink, Options options) : state_(std::make_unique<State>()) {
  state_->sink = std::move(sink);
  // Blocks shorter than the window would make the dictionary depend on more than one block.
  state_->block = std::max(options.block_size, kWindow);
  state_->threads = options.threads == 0 ? gzip_threads() : std::min(options.threads, kMaxThreads);
}

GzipBlocks::~GzipBlocks() { state_->join(); }

Status GzipBlocks::write(std::string_view raw) {
  State& s = *state_;
  if (s.broken) return fail(*s.broken);
  if (s.finished) return fail("the compressed stream has ended");
  Status done;
  try {
    done = s.write(raw);
  } catch (const std::bad_alloc&) {
    done = fail("out of memory");
  } catch (const std::exception& e) {
    done = fail(e.what());
  }
  if (!done) s.broken = done.error().message;
  return done;
}

Status GzipBlocks::finish() {
  State& s = *state_;
  if (s.broken) return fail(*s.broken);
  if (s.finished) return fail("the compressed stream has ended");
  Status done;
  try {
    done = s.finish();
  } catch (const std::bad_alloc&) {
    done = fail("out of memory");
  } catch (const std::exception& e) {
    done = fail(e.what());
  }
  if (!done) s.broken = done.error().message;
  s.join();
  return done;
}

}  // namespace skiv::image
