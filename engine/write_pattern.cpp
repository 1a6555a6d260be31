/*
 * Builds the bytes workers write: PatternBlocks sizes a pattern in whole blocks that cover
 * kPatternPeriod, FillIncompressible fills any buffer from a splitmix64 stream seeded by the
 * buffer's address, and Make allocates and fills one read-only pattern for workers to share.
 */
#include "engine/write_pattern.h"

#include <cstring>
#include <new>
#include <utility>

#include "system/io_buffer.h"

namespace engine {

namespace {

constexpr std::int64_t kPatternPeriod = std::int64_t{1} << 20;

}  // namespace

std::int32_t PatternBlocks(std::int32_t blockSize) {
  constexpr auto kAlignment = static_cast<std::int32_t>(sys::kIoAlignment);
  // A block size that is not positive or not a multiple of the alignment gets a one-block pattern.
  if (blockSize <= 0 || blockSize % kAlignment != 0) return 1;
  // Rounds up to cover the whole period: an aligned 4096-byte block gives 256 blocks, and a 3 MiB
  // block gives 1.
  return static_cast<std::int32_t>((kPatternPeriod + blockSize - 1) / blockSize);
}

std::int64_t PatternBytes(std::int32_t blockSize) {
  // Multiplied in 64 bits, so a large block count times the block size cannot overflow.
  return std::int64_t{PatternBlocks(blockSize)} * blockSize;
}

void FillIncompressible(std::byte* out, std::size_t size) {
  // Mixing in the address makes buffers at different addresses differ, while one address always
  // gets the same bytes.
  std::uint64_t x = 0x9E3779B97F4A7C15u ^ reinterpret_cast<std::uintptr_t>(out);
  std::size_t left = size;
  while (left > 0) {
    // splitmix64
    x += 0x9E3779B97F4A7C15u;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    // The last step copies only the bytes left, so any size works and none is written past the
    // end.
    const std::size_t n = left < sizeof z ? left : sizeof z;
    std::memcpy(out, &z, n);
    out += n;
    left -= n;
  }
}

std::shared_ptr<const IncompressiblePattern> IncompressiblePattern::Make(std::int64_t size) {
  if (size <= 0) return nullptr;
  try {
    // Left uninitialized, since FillIncompressible overwrites every byte.
    auto bytes = std::make_unique_for_overwrite<std::byte[]>(static_cast<std::size_t>(size));
    FillIncompressible(bytes.get(), static_cast<std::size_t>(size));
    // The constructor is private, so the pattern is made with new rather than make_shared.
    return std::shared_ptr<const IncompressiblePattern>(
        new IncompressiblePattern(std::move(bytes), static_cast<std::size_t>(size)));
  } catch (const std::bad_alloc&) {
    // Running out of memory answers as a size of 0 does: no pattern.
    return nullptr;
  }
}

}  // namespace engine
