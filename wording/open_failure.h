// Why a work file could not be opened, in words a person can act on.
#pragma once

#include <cstdint>
#include <string>

namespace wording {

// From the file layer's error code: "他のプログラムが使用中", "ドライブが見つかりません…", …
std::string OpenFailureReason(std::uint32_t error);

}  // namespace wording
