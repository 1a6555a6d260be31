// Why a work file could not be opened, in words a person can act on.
#pragma once

#include <cstdint>
#include <string>

#include "wording/language.h"

namespace wording {

// From the file layer's error code: "他のプログラムが使用中", "ドライブが見つかりません…", …
std::string OpenFailureReason(std::uint32_t error, Language language = Language::Japanese);

}  // namespace wording
