// TEMPORARY: being replaced by the libmount-based reader.
#include "platform/drive_table.h"

namespace platform {

DriveTable DriveTable::FromMountInfo(std::string_view, const SystemProbe&) {
  Drive root;
  root.letter = 'c';
  root.mountPoint = "/";
  root.root = "/";
  return FromDrives({root});
}

DriveTable HostDriveTable() { return DriveTable::FromMountInfo({}, HostSystemProbe()); }

}  // namespace platform
