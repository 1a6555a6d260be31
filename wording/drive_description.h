// What the drive picker says about a drive: its item text and its tooltip, in UTF-8.
//
// Item texts: a removable drive "e:"; a fixed, CD-ROM or RAM drive "c: [/mount/point]", the
// mount point as written; a network drive "x: " and its network name (the mount source) in lower
// case, or the bracketed mount point when it has none. Paths and names are shown in their
// visible form (DisplayPath), so every item names its mount unambiguously.
//
// The tooltip tells what the item stands for (mount point, the folder the work files go to
// when that is not the mount point, device, file system type, size and free space when known)
// and, marked "※", why the rates may not be the disk's own.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "drives/drive_space.h"
#include "drives/drive_table.h"
#include "drives/trust_notes.h"
#include "wording/language.h"

namespace wording {

// What is known about a drive beyond the table.
struct DriveFacts {
  std::optional<drives::DriveSpace> space;        // asked in the background; none for network or FUSE
  std::optional<std::string> zfsVersion;  // the loaded ZFS module's version, when readable
  bool cacheDropFallback = false;         // a worker could not use O_DIRECT on it
  char decimalSeparator = '.';
};

std::string DriveItemText(const drives::Drive& drive);

// The tooltip's lines, joined by '\n'.
std::string DriveToolTip(const drives::Drive& drive, const DriveFacts& facts);

// The sentence for a note (after the "※ " mark). zfsVersion: the loaded module's version, for
// ZfsCache; where it is empty the sentence says "ZFS before 2.3".
std::string TrustNoteText(drives::TrustNote note, std::string_view zfsVersion = {},
                          Language language = Language::Japanese);

// A byte count in binary units with one decimal ("465.8 GB"); under 1 KB in bytes ("512 バイト").
std::string SizeText(std::uint64_t bytes, char decimalSeparator = '.');
// The same in the units given for 2^10 to 2^60 bytes, and the word for bytes below 1024
// ("KiB" … "EiB" and "B" where binary units are said as such).
std::string SizeText(std::uint64_t bytes, char decimalSeparator,
                     const std::array<std::string_view, 6>& units, std::string_view bytesWord);

}  // namespace wording
