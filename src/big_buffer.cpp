#include "big_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace skiv::big_buffer {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

Buffer Buffer::allocate(std::size_t size, Advise advise) {
  if (size > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) return {};
  const std::size_t length =
      (std::max<std::size_t>(size, 1) + kHugePage - 1) / kHugePage * kHugePage;
  // mmap aligns to a small page only: map one huge page more and give back what lies before the
  // first 2 MiB boundary and after the buffer, so every 2 MiB of it can be one huge page.
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return {};
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t head = aligned - start;
  char* data = static_cast<char*>(mapped) + head;
  if (head > 0) (void)::munmap(mapped, head);
  if (kHugePage - head > 0) (void)::munmap(data + length, kHugePage - head);
  // Refused advice (no huge pages in this kernel) leaves ordinary pages, which work the same.
  (void)(advise != nullptr ? advise : &::madvise)(data, length, MADV_HUGEPAGE);
  Buffer buffer;
  buffer.data_ = data;
  buffer.size_ = size;
  buffer.mapped_ = length;
  return buffer;
}

Buffer::~Buffer() {
  if (data_ != nullptr) (void)::munmap(data_, mapped_);
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) (void)::munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

}  // namespace skiv::big_buffer
