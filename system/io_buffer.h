// An I/O buffer aligned for unbuffered (O_DIRECT) transfers, owned RAII-style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sys {

// Transfers bypassing the cache need buffers aligned to the device's logical block size; 4096
// covers every common device.
inline constexpr std::size_t kIoAlignment = 4096;

// A transparent huge page on the common platforms; where it is larger, a buffer asked for in huge
// pages finds no whole one and stays in small pages.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

class IoBuffer {
 public:
  IoBuffer() = default;
  // An empty buffer when size is negative or memory is short.
  static IoBuffer Allocate(std::int64_t size);
  // The same, in huge pages where the system gives them: a request's buffer then lies in one
  // piece of physical memory and reaches the device as one segment, however fragmented memory is.
  // (A virtual disk without indirect descriptors holds as many requests at once as their segments
  // fit in its ring: requests of 1 MiB in pages scattered one by one filled it alone.) A mapping
  // of its own, never the heap's memory, which may be in small pages already.
  static IoBuffer AllocateInHugePages(std::int64_t size);

  explicit operator bool() const { return data_ != nullptr; }
  std::byte* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void reset() {
    data_.reset();
    size_ = 0;
  }

 private:
  struct Free {
    Free() noexcept : mapped(0) {}
    explicit Free(std::size_t length) noexcept : mapped(length) {}
    void operator()(std::byte* p) const;
    std::size_t mapped;  // the length of a mapping of its own; 0 for the heap's memory
  };
  std::unique_ptr<std::byte, Free> data_;
  std::size_t size_ = 0;
};

// Makes every following Allocate fail (true) or work normally again (false); for tests of the
// out-of-memory path.
void SetIoBufferAllocationFailsForTesting(bool fail);

}  // namespace sys
