#include "system/local_time.h"

#include <ctime>

namespace sys {

CivilTime LocalCivilTime(std::int64_t unixMs) {
  // Floor division, so a moment before the epoch falls in the second it lies in.
  const std::int64_t seconds = unixMs >= 0 ? unixMs / 1000 : -((-unixMs + 999) / 1000);
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  if (::localtime_r(&time, &parts) == nullptr) return {};
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace sys
