// A moment as the user's clock on the wall shows it, in the time zone the system is set to.
#pragma once

#include <cstdint>

namespace sys {

struct CivilTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local civil time of a moment given in milliseconds since the epoch (localtime_r, so $TZ
// and /etc/localtime decide the zone).
CivilTime LocalCivilTime(std::int64_t unixMs);

}  // namespace sys
