// The incompressible bytes the workers write, so that neither leftover process memory reaches the
// disk nor a compressing file system stores all-zero blocks for nothing. One pattern is made per
// run and shared read-only by its workers: making it took a worker several milliseconds before its
// first transfer, copying it a fraction of that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace engine {

// Compressing file systems compress each unit of a file on its own: a ZFS record (128 KiB by
// default) or a btrfs extent (at most 128 KiB). Writing one block over and over would put up to
// sixteen equal 8 KiB blocks in a unit and let it shrink some 16:1, so a worker writes from a
// pattern of distinct random blocks that repeats only every 1 MiB: eight times the largest unit,
// and beyond the match window of the lz4 and zstd settings those file systems use. The blocks of
// the pattern must stay aligned for unbuffered transfers, so a block size that is not a multiple
// of the alignment gets a one-block pattern.
std::int32_t PatternBlocks(std::int32_t blockSize);

// Bytes of pattern a worker of this block size writes from: PatternBlocks whole blocks.
std::int64_t PatternBytes(std::int32_t blockSize);

// Pseudo-random bytes, seeded by where they go: buffers at different addresses differ.
void FillIncompressible(std::byte* out, std::size_t size);

class IncompressiblePattern {
 public:
  // A pattern of `size` bytes; none when memory is short (each worker then makes its own).
  static std::shared_ptr<const IncompressiblePattern> Make(std::int64_t size);

  const std::byte* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  IncompressiblePattern(std::unique_ptr<std::byte[]> bytes, std::size_t size)
      : bytes_(std::move(bytes)), size_(size) {}

  std::unique_ptr<std::byte[]> bytes_;
  std::size_t size_;
};

}  // namespace engine
