// Why a drive's rates may not be its disk's own: what the drive picker's tooltip marks with "※"
// and what every record of a run on the drive keeps, so that a comparison can say so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drives/drive_table.h"

namespace drives {

enum class TrustNote {
  Ram,                // a RAM drive: memory's speed
  Network,            // a network drive: the network's speed too
  Fuse,               // a layer in between: a FUSE server
  Overlay,            //   an overlay
  NineP,              //   9p
  VirtioFs,           //   virtiofs
  ZfsCache,           // ZFS before 2.3, which serves O_DIRECT from its own cache
  ZfsVersionUnknown,  // ZFS of a version that could not be read
  WriteThrough,       // O_DIRECT was refused: written through and dropped from the cache instead
};

// The notes for a run on `drive`, in the order the tooltip gives them. zfsVersion: the loaded
// ZFS module's version where it could be read; writeThrough: a worker had to fall back from
// O_DIRECT on the drive.
std::vector<TrustNote> TrustNotesOf(const Drive& drive,
                                    const std::optional<std::string>& zfsVersion,
                                    bool writeThrough);

// Does this ZFS version ("2.1.11-1") serve O_DIRECT from its own cache (versions before 2.3)?
// nullopt when the version cannot be read.
std::optional<bool> ZfsCachesDirectIo(std::string_view version);

// The note's name in files: "ram", "network", "fuse", "overlay", "9p", "virtiofs", "zfsCache",
// "zfsVersionUnknown", "writeThrough"; and back (nullopt for any other name).
std::string_view TrustNoteKey(TrustNote note);
std::optional<TrustNote> TrustNoteFromKey(std::string_view key);

}  // namespace drives
