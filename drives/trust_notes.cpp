/*
 * Derives a drive's trust notes from its type, its filesystem and the ZFS module version, and maps
 * each note to and from its stored key through one table. TrustNotesOf appends notes in a fixed
 * order: RAM or network, at most one intermediate layer, then the ZFS note, then write-through.
 * ZfsCachesDirectIo reads only the leading MAJOR.MINOR with TakeNumber and ignores anything after
 * the minor.
 */
#include "drives/trust_notes.h"

#include <array>
#include <cctype>

namespace drives {
namespace {

// Reads a decimal number at the start of `text` and moves past it; false when there is none.
bool TakeNumber(std::string_view& text, unsigned* value) {
  std::size_t digits = 0;
  unsigned number = 0;
  // At most 6 digits are taken, so number stays below 10^6 and cannot overflow; any further digits
  // stay in text.
  while (digits < text.size() && digits < 6 &&
         std::isdigit(static_cast<unsigned char>(text[digits]))) {
    number = number * 10 + static_cast<unsigned>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  text.remove_prefix(digits);
  *value = number;
  return true;
}

// TrustNoteKey and TrustNoteFromKey both scan this one table, so a new note needs its row here
// with a unique key.
constexpr std::array<std::pair<TrustNote, std::string_view>, 9> kKeys = {{
    {TrustNote::Ram, "ram"},
    {TrustNote::Network, "network"},
    {TrustNote::Fuse, "fuse"},
    {TrustNote::Overlay, "overlay"},
    {TrustNote::NineP, "9p"},
    {TrustNote::VirtioFs, "virtiofs"},
    {TrustNote::ZfsCache, "zfsCache"},
    {TrustNote::ZfsVersionUnknown, "zfsVersionUnknown"},
    {TrustNote::WriteThrough, "writeThrough"},
}};

}  // namespace

std::optional<bool> ZfsCachesDirectIo(std::string_view version) {
  unsigned major = 0;
  unsigned minor = 0;
  // The version must start with digits followed by a dot: "2.1.11-1" gives major 2 and leaves
  // "1.11-1"; "zfs-2.1" or "2" give nullopt.
  if (!TakeNumber(version, &major) || version.empty() || version.front() != '.') {
    return std::nullopt;
  }
  version.remove_prefix(1);
  if (!TakeNumber(version, &minor)) return std::nullopt;
  // For example, 2.1 and 0.8 give true, while 2.3 and 3.0 give false.
  return major < 2 || (major == 2 && minor < 3);
}

std::vector<TrustNote> TrustNotesOf(const Drive& drive,
                                    const std::optional<std::string>& zfsVersion,
                                    bool writeThrough) {
  std::vector<TrustNote> notes;
  if (drive.type == DriveType::Ram) notes.push_back(TrustNote::Ram);
  if (drive.type == DriveType::Network) notes.push_back(TrustNote::Network);
  // The layer notes exclude each other: a drive gets at most one of FUSE, overlay, 9p or virtiofs.
  if (IsFuseFsType(drive.fsType)) {
    notes.push_back(TrustNote::Fuse);
  } else if (drive.fsType == "overlay") {
    notes.push_back(TrustNote::Overlay);
  } else if (drive.fsType == "9p") {
    notes.push_back(TrustNote::NineP);
  } else if (drive.fsType == "virtiofs") {
    notes.push_back(TrustNote::VirtioFs);
  }
  if (drive.fsType == "zfs") {
    const std::optional<bool> caches = zfsVersion ? ZfsCachesDirectIo(*zfsVersion) : std::nullopt;
    // ZFS with no version, or with one that ZfsCachesDirectIo cannot parse, is marked unknown; 2.3
    // and later add no ZFS note.
    if (!caches) {
      notes.push_back(TrustNote::ZfsVersionUnknown);
    } else if (*caches) {
      notes.push_back(TrustNote::ZfsCache);
    }
  }
  if (writeThrough) notes.push_back(TrustNote::WriteThrough);
  return notes;
}

std::string_view TrustNoteKey(TrustNote note) {
  for (const auto& [value, key] : kKeys) {
    if (value == note) return key;
  }
  // Reached only by a value that has no row in kKeys; it gives an empty key.
  return {};
}

std::optional<TrustNote> TrustNoteFromKey(std::string_view key) {
  for (const auto& [value, name] : kKeys) {
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace drives
