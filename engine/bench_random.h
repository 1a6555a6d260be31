// The block-position generator: a 64-bit linear congruential generator, one per worker thread.
#pragma once

#include <cstdint>

namespace engine {

class BenchRandom {
 public:
  // Low 32 bits s * 22695477 + 1, high 32 bits 0.
  void Seed(std::uint32_t seed) {
    state_ = static_cast<std::uint32_t>(seed * 22695477u + 1u);
  }
  // The next 31-bit value (0 to 2,147,483,647).
  std::uint32_t Next() {
    state_ = state_ * kMultiplier + 1u;
    return static_cast<std::uint32_t>(state_ >> 32) & 0x7FFFFFFFu;
  }
  // 0 to range - 1; 0 when range is 0 or negative.
  std::int32_t Below(std::int32_t range) {
    if (range <= 0) return 0;
    return static_cast<std::int32_t>(Next() % static_cast<std::uint32_t>(range));
  }
  std::uint64_t state() const { return state_; }

 private:
  static constexpr std::uint64_t kMultiplier = (std::uint64_t{0x15A} << 32) + 0x4E35;
  std::uint64_t state_ = 0;
};

}  // namespace engine
