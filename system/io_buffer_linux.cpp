#include "system/io_buffer.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace platform {
namespace {

std::atomic<bool> g_failForTesting{false};

}  // namespace

void IoBuffer::Free::operator()(std::byte* p) const { std::free(p); }

IoBuffer IoBuffer::Allocate(std::int64_t size) {
  IoBuffer buffer;
  if (size < 0 || g_failForTesting.load(std::memory_order_relaxed)) return buffer;
  // Round up so a zero-byte request still yields a real, aligned buffer.
  const auto rounded = (static_cast<std::uint64_t>(size) + kIoAlignment - 1) / kIoAlignment *
                       kIoAlignment;
  void* p = nullptr;
  if (posix_memalign(&p, kIoAlignment, rounded == 0 ? kIoAlignment : rounded) != 0) return buffer;
  buffer.data_.reset(static_cast<std::byte*>(p));
  buffer.size_ = static_cast<std::size_t>(size);
  return buffer;
}

void SetIoBufferAllocationFailsForTesting(bool fail) {
  g_failForTesting.store(fail, std::memory_order_relaxed);
}

}  // namespace platform
