#include "history/history_record.h"
#include "system/host_facts.h"

namespace history {

Provenance ThisProvenance() {
  // KORVALO_FILE_VERSION comes from the project's version (history/CMakeLists.txt), as the
  // program's version note does.
  return {KORVALO_FILE_VERSION, sys::HostName(), sys::KernelRelease()};
}

}  // namespace history
