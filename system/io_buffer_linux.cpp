#include "system/io_buffer.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace sys {
namespace {

std::atomic<bool> g_failForTesting{false};

std::uint64_t RoundUp(std::uint64_t size, std::uint64_t unit) {
  return (size + unit - 1) / unit * unit;
}

}  // namespace

void IoBuffer::Free::operator()(std::byte* p) const {
  if (mapped != 0) {
    ::munmap(p, mapped);
  } else {
    std::free(p);
  }
}

IoBuffer IoBuffer::Allocate(std::int64_t size) {
  IoBuffer buffer;
  if (size < 0 || g_failForTesting.load(std::memory_order_relaxed)) return buffer;
  // Round up so a zero-byte request still yields a real, aligned buffer.
  const std::uint64_t rounded = RoundUp(static_cast<std::uint64_t>(size), kIoAlignment);
  void* p = nullptr;
  if (posix_memalign(&p, kIoAlignment, rounded == 0 ? kIoAlignment : rounded) != 0) return buffer;
  buffer.data_.reset(static_cast<std::byte*>(p));
  buffer.size_ = static_cast<std::size_t>(size);
  return buffer;
}

IoBuffer IoBuffer::AllocateInHugePages(std::int64_t size) {
  IoBuffer buffer;
  if (size < 0 || g_failForTesting.load(std::memory_order_relaxed)) return buffer;
  // Whole huge pages, aligned to one: the kernel backs only aligned huge-page ranges with them.
  // Mapped with a huge page to spare, then trimmed to the aligned part; the advice comes before
  // any page is touched.
  const std::uint64_t rounded =
      RoundUp(static_cast<std::uint64_t>(size == 0 ? 1 : size), kHugePageBytes);
  const std::uint64_t spare = rounded + kHugePageBytes;
  void* mapping =
      ::mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return buffer;
  auto* const from = static_cast<std::byte*>(mapping);
  const auto at = reinterpret_cast<std::uintptr_t>(from);
  auto* const aligned = from + (RoundUp(at, kHugePageBytes) - at);
  if (aligned > from) ::munmap(from, static_cast<std::size_t>(aligned - from));
  if (std::byte* const end = aligned + rounded; end < from + spare) {
    ::munmap(end, static_cast<std::size_t>(from + spare - end));
  }
  // Advice only: where transparent huge pages are off, the buffer is in small pages.
  (void)::madvise(aligned, rounded, MADV_HUGEPAGE);
  buffer.data_ = std::unique_ptr<std::byte, Free>(aligned, Free{rounded});
  buffer.size_ = static_cast<std::size_t>(size);
  return buffer;
}

void SetIoBufferAllocationFailsForTesting(bool fail) {
  g_failForTesting.store(fail, std::memory_order_relaxed);
}

}  // namespace sys
