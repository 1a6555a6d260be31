/*
 * Reads the host name and kernel release from uname, each empty when uname fails, and derives the
 * user's data folder from $XDG_DATA_HOME or the probed home folder.
 */
#include "system/host_facts.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "drives/drive_table.h"

namespace sys {

std::string HostName() {
  struct utsname names {};
  if (::uname(&names) != 0) return {};
  return names.nodename;
}

std::string KernelRelease() {
  struct utsname names {};
  if (::uname(&names) != 0) return {};
  return names.release;
}

std::string UserDataFolder() {
  // A relative $XDG_DATA_HOME is invalid and ignored, as the rules say.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return data;
  }
  const std::string home = drives::HostSystemProbe().HomeDirectory();
  if (home.empty()) return {};
  // Both "/home/a" and "/home/a/" give "/home/a/.local/share".
  return (home.back() == '/' ? home : home + '/') + ".local/share";
}

}  // namespace sys
