// TEMPORARY: being replaced by the sysfs-based probe.
#include "platform/drive_table.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {
// Files can be created only where access() grants write and search permission. The home directory
// comes from HOME, empty when it is unset. No device counts as removable, and the block size is
// always 0.
class HostProbe final : public SystemProbe {
 public:
  bool CanCreateFiles(const std::string& d) const override { return ::access(d.c_str(), W_OK | X_OK) == 0; }
  std::string HomeDirectory() const override { const char* h = std::getenv("HOME"); return h ? h : ""; }
  bool IsRemovableDevice(unsigned, unsigned) const override { return false; }
  unsigned LogicalBlockSize(unsigned, unsigned) const override { return 0; }
};
}  // namespace

// Built on first use, with one instance shared by every caller.
const SystemProbe& HostSystemProbe() {
  static const HostProbe probe;
  return probe;
}

}  // namespace platform
