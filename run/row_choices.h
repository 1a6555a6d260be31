// What a setting row may ask for, once: how many rows there are, the block sizes and repeat
// counts of their lists, and what a row takes when nothing is chosen. The window's lists hold
// these items (checked against this table by its test), the terminal's parser, its help and its
// completion take them from here, and a work order is planned from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace run {

inline constexpr int kRowCount = 4;

// Block sizes and repeat counts of the rows' lists: a repeat list's item i gives SizeTable[i], a
// block-size list's item i gives SizeTable[8 + i] bytes.
inline constexpr std::array<std::int32_t, 18> SizeTable = {
    128,   256,   512,   1024,   2048,   4096,   8192,    16384,   8192,
    16384, 32768, 65536, 131072, 262144, 524288, 1048576, 2097152, 4194304};
inline constexpr int kRepeatItems = 9;      // "128" to "16384" and an empty ninth item
inline constexpr int kBlockSizeItems = 10;  // "8" to "4096" KB
inline constexpr int kRepeatCounts = 8;     // the repeat list's items that name a count

// The counts a row may take, in the repeat list's order.
inline constexpr std::array<std::int32_t, kRepeatCounts> RepeatCounts() {
  std::array<std::int32_t, kRepeatCounts> counts{};
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = SizeTable[i];
  return counts;
}

// The block sizes a row may take, in KB (1024 bytes), in the block-size list's order.
inline constexpr std::array<std::int32_t, kBlockSizeItems> BlockSizesKb() {
  std::array<std::int32_t, kBlockSizeItems> sizes{};
  for (std::size_t i = 0; i < sizes.size(); ++i) sizes[i] = SizeTable[8 + i] / 1024;
  return sizes;
}

// Each list's first item: what a row takes where nothing else is chosen.
inline constexpr std::int32_t kDefaultBlockKb = BlockSizesKb()[0];
inline constexpr std::int32_t kDefaultCount = RepeatCounts()[0];

}  // namespace run
