// An I/O buffer aligned for unbuffered (O_DIRECT) transfers, owned RAII-style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// Transfers bypassing the cache need buffers aligned to the device's logical block size; 4096
// covers every common device.
inline constexpr std::size_t kIoAlignment = 4096;

class IoBuffer {
 public:
  IoBuffer() = default;
  // An empty buffer when size is negative or memory is short.
  static IoBuffer Allocate(std::int64_t size);

  explicit operator bool() const { return data_ != nullptr; }
  std::byte* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void reset() {
    data_.reset();
    size_ = 0;
  }

 private:
  struct Free {
    void operator()(std::byte* p) const;
  };
  std::unique_ptr<std::byte, Free> data_;
  std::size_t size_ = 0;
};

// Makes every following Allocate fail (true) or work normally again (false); for tests of the
// out-of-memory path.
void SetIoBufferAllocationFailsForTesting(bool fail);

}  // namespace platform
