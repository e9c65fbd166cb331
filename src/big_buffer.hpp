// Memory for the large buffers of an image push that are filled and refilled (an upload's chunk,
// the compressor's blocks): mapped on its own, aligned to 2 MiB and advised for transparent huge
// pages. On a virtual machine every first touch of a 4 KiB page is a trap that costs tens of
// microseconds: reading a 50 MB chunk into fresh 4 KiB pages took nearly as long as sending it,
// while in 2 MiB pages the same memory is 25 faults. The advice is only advice: where the kernel
// does not take it the buffer is the same, in small pages. Pages the buffer never reaches are
// never touched, and the bytes start as the kernel's zeros (nothing here fills them).
//
//   big_buffer::Buffer chunk = big_buffer::Buffer::allocate(chunk_size);
//   if (!chunk) return fail("Not enough memory for a chunk.");
//   read_exactly(fd, at, chunk.data(), len);
#pragma once

#include <cstddef>

namespace skiv::big_buffer {

// The call that gives the huge-page advice: madvise(2) when none is given; tests give one that
// refuses.
using Advise = int (*)(void* address, std::size_t length, int advice);

class Buffer {
 public:
  Buffer() = default;
  // Room for `size` bytes, or an empty buffer when the memory cannot be mapped.
  static Buffer allocate(std::size_t size, Advise advise = nullptr);

  ~Buffer();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // the whole mapping, from data_
};

}  // namespace skiv::big_buffer
