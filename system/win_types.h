// Basic types and constants of the system interface the engine and the window are written
// against. Korvalo's own definitions; only the names follow the conventions of that interface.
#pragma once

#include <cstdint>

namespace sys {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

}  // namespace sys
