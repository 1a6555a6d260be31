// What a row's worker was started to do, and where: what the status strip needs to follow it.
#pragma once

#include <cstdint>
#include <string>

#include "drives/drive_table.h"

namespace run {

struct RowPlan {
  std::int64_t planned = 0;  // transfers in all its phases
  bool random = false;       // 4 phases with random access, else 2
  std::int32_t blockSize = 0;
  std::string device;  // rows with equal devices share one
  // What kind of drive it is: what its device usually does, before it has shown its own pace.
  drives::DriveType kind = drives::DriveType::Fixed;
};

}  // namespace run
