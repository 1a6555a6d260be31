// Reading the drive table from mountinfo text with libmount.
#include <libmount/libmount.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "drives/drive_table.h"
#include "drives/host_path.h"

namespace drives {
namespace {

// One line of mountinfo, as libmount decoded it (octal escapes such as \040 resolved).
struct MountEntry {
  std::string mountPoint;
  std::string source;
  std::string fsType;
  std::string options;  // the mount's and the file system's options, as mountinfo lists them
  unsigned devMajor = 0;
  unsigned devMinor = 0;
  int id = -1;            // the mount ID, the first field
  bool netfs = false;     // libmount's judgement by file system type
  bool pseudofs = false;  // likewise; note that it counts tmpfs, ramfs and overlay as pseudo
};

struct TableUnref {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct IterFree {
  void operator()(libmnt_iter* iter) const { mnt_free_iter(iter); }
};
struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

std::string OrEmpty(const char* text) { return text != nullptr ? text : std::string(); }

// Does the line open with a mount id and a parent id, as every mountinfo line does?
bool OpensLikeMountInfo(std::string_view line) {
  for (int field = 0; field < 2; ++field) {
    const std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
    if (digits == 0 || digits == line.size() || line[digits] != ' ') return false;
    line.remove_prefix(digits + 1);
  }
  return true;
}

// libmount guesses the format from the first line, so lines that cannot be mountinfo are dropped
// before it sees them; lines it still cannot parse it skips. Either way an odd line costs only
// itself.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  std::string buffer;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (OpensLikeMountInfo(line)) (buffer += line) += '\n';
  }
  if (buffer.empty()) return entries;
  const std::unique_ptr<FILE, FileClose> stream(::fmemopen(buffer.data(), buffer.size(), "r"));
  const std::unique_ptr<libmnt_table, TableUnref> table(mnt_new_table());
  const std::unique_ptr<libmnt_iter, IterFree> iter(mnt_new_iter(MNT_ITER_FORWARD));
  if (!stream || !table || !iter) return entries;
  // libmount resolves the name it is given to learn whose mountinfo this is: a relative name
  // would be looked up in the current folder, which may sit on a mount that no longer answers.
  // This absolute name resolves inside /proc alone.
  mnt_table_parse_stream(table.get(), stream.get(), "/proc/self/mountinfo");
  libmnt_fs* fs = nullptr;
  while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
    MountEntry entry;
    entry.mountPoint = OrEmpty(mnt_fs_get_target(fs));
    if (entry.mountPoint.empty()) continue;
    entry.source = OrEmpty(mnt_fs_get_source(fs));
    entry.fsType = OrEmpty(mnt_fs_get_fstype(fs));
    entry.options = OrEmpty(mnt_fs_get_options(fs));
    const dev_t device = mnt_fs_get_devno(fs);
    entry.devMajor = major(device);
    entry.devMinor = minor(device);
    entry.id = mnt_fs_get_id(fs);
    entry.netfs = mnt_fs_is_netfs(fs) == 1;
    entry.pseudofs = mnt_fs_is_pseudofs(fs) == 1;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsRamType(const MountEntry& m) { return IsOneOf(m.fsType, {"tmpfs", "ramfs"}); }

// libmount's list lacks some of these (ceph).
bool IsNetworkType(const MountEntry& m) {
  return m.netfs ||
         IsOneOf(m.fsType, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "fuse.sshfs"});
}

bool IsCdRomType(const MountEntry& m) {
  return IsOneOf(m.fsType, {"iso9660", "udf"}) || StartsWith(m.source, "/dev/sr");
}

// Compressed read-only images (snaps, live systems, container layers): nothing to measure.
bool IsReadOnlyImageType(const MountEntry& m) {
  return IsOneOf(m.fsType, {"squashfs", "cramfs", "erofs"});
}

bool IsFuseType(const MountEntry& m) { return IsFuseFsType(m.fsType); }

// A FUSE mount is served by a user-space program that may itself talk to a remote end, so it is
// trusted (and listed, by its device) only when it is backed by a device node.
bool IsUntrustedFuse(const MountEntry& m) { return IsFuseType(m) && !StartsWith(m.source, "/dev/"); }

// A mount whose server may stop answering: the network, or a user-space program (every FUSE
// mount, those on a device node included: a source under /dev/ is only what the server says).
// Touching its path could block for ever, so the table never does.
bool MayStopAnswering(const MountEntry& m) { return IsNetworkType(m) || IsFuseType(m); }

enum class Kind { Unlisted, Ram, Network, CdRom, Local };

struct Candidate {
  const MountEntry* mount = nullptr;
  Kind kind = Kind::Unlisted;
  bool writable = false;  // asked already (RAM file systems); else asked when the root is chosen
};

// Network mounts are recognised by type alone: nothing here touches their path. Nor does it
// touch a mount that lies inside one: reaching it walks through the network directory, which a
// dead server would hang; such mounts are left out.
Candidate Classify(const MountEntry& m, const SystemProbe& probe,
                   const std::vector<std::string>& networkPoints) {
  Candidate candidate{&m};
  for (const std::string& point : networkPoints) {
    if (point != m.mountPoint && point != "/" && IsAtOrUnder(point, m.mountPoint)) {
      return candidate;
    }
  }
  if (m.mountPoint == "/") {
    // The root file system is always a drive, whatever it is (overlay in a live system, say).
    candidate.kind = IsNetworkType(m) ? Kind::Network
                     : IsCdRomType(m) ? Kind::CdRom
                     : IsRamType(m)   ? Kind::Ram
                                      : Kind::Local;
    return candidate;
  }
  if (IsAtOrUnder("/proc", m.mountPoint) || IsAtOrUnder("/sys", m.mountPoint)) return candidate;
  if (IsRamType(m)) {
    candidate.writable = probe.CanCreateFiles(m.mountPoint);
    if (candidate.writable) candidate.kind = Kind::Ram;
    return candidate;
  }
  if (m.fsType == "overlay") {
    // A layer over other file systems: listed, as a RAM drive is, only where the user can create
    // files in it, so that the layers of containers stay out of the list.
    candidate.writable = probe.CanCreateFiles(m.mountPoint);
    if (candidate.writable) candidate.kind = Kind::Local;
    return candidate;
  }
  if (m.pseudofs || IsReadOnlyImageType(m)) return candidate;
  if (IsNetworkType(m)) {
    candidate.kind = Kind::Network;
  } else if (IsUntrustedFuse(m)) {
    candidate.kind = Kind::Unlisted;
  } else {
    candidate.kind = IsCdRomType(m) ? Kind::CdRom : Kind::Local;
  }
  return candidate;
}

// Shorter mount point first; at equal length, byte order.
bool IsPreferredPoint(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

DriveType TypeOf(const Candidate& candidate, const SystemProbe& probe) {
  switch (candidate.kind) {
    case Kind::Ram:
      return DriveType::Ram;
    case Kind::Network:
      return DriveType::Network;
    case Kind::CdRom:
      return DriveType::CdRom;
    case Kind::Local:
    case Kind::Unlisted:
      break;
  }
  const MountEntry& m = *candidate.mount;
  return probe.IsRemovableDevice(m.devMajor, m.devMinor) ? DriveType::Removable : DriveType::Fixed;
}

// Of several mounts at one point only the last is visible.
std::vector<const MountEntry*> VisibleMounts(const std::vector<MountEntry>& entries) {
  std::map<std::string, std::size_t> lastAtPoint;
  for (std::size_t i = 0; i < entries.size(); ++i) lastAtPoint[entries[i].mountPoint] = i;
  std::vector<const MountEntry*> visible;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (lastAtPoint[entries[i].mountPoint] == i) visible.push_back(&entries[i]);
  }
  return visible;
}

std::optional<std::uint64_t> MountIdOf(const MountEntry& m) {
  if (m.id < 0) return std::nullopt;
  return static_cast<std::uint64_t>(m.id);
}

// The mounts that become drives: one per device (bind mounts, btrfs subvolumes), at its shortest
// mount point, in mount-point order.
std::vector<Candidate> ChooseDrives(const std::vector<const MountEntry*>& visible,
                                    const SystemProbe& probe) {
  std::vector<std::string> networkPoints;
  for (const MountEntry* m : visible) {
    if (IsNetworkType(*m)) networkPoints.push_back(m->mountPoint);
  }
  std::map<std::pair<unsigned, unsigned>, Candidate> byDevice;
  for (const MountEntry* m : visible) {
    const Candidate candidate = Classify(*m, probe, networkPoints);
    if (candidate.kind == Kind::Unlisted) continue;
    const auto [it, inserted] = byDevice.try_emplace({m->devMajor, m->devMinor}, candidate);
    if (!inserted && IsPreferredPoint(m->mountPoint, it->second.mount->mountPoint)) {
      it->second = candidate;
    }
  }
  std::vector<Candidate> chosen;
  for (const auto& [device, candidate] : byDevice) chosen.push_back(candidate);
  std::sort(chosen.begin(), chosen.end(), [](const Candidate& a, const Candidate& b) {
    return a.mount->mountPoint < b.mount->mountPoint;
  });
  return chosen;
}

// The letter of each chosen mount that gets one, in order: the root's is c ("/" sorts first),
// the others' d to z; those past z get none.
std::vector<char> Letters(const std::vector<Candidate>& chosen) {
  std::vector<char> letters;
  char nextLetter = 'd';
  for (const Candidate& candidate : chosen) {
    const bool isRoot = candidate.mount->mountPoint == "/";
    if (!isRoot && nextLetter > 'z') break;
    letters.push_back(isRoot ? 'c' : nextLetter++);
  }
  return letters;
}

// The drive a chosen mount becomes, its root still its mount point.
Drive DriveOf(const Candidate& candidate, char letter, const SystemProbe& probe) {
  const MountEntry& m = *candidate.mount;
  Drive drive;
  drive.letter = letter;
  drive.type = TypeOf(candidate, probe);
  drive.mountPoint = m.mountPoint;
  drive.root = m.mountPoint;
  drive.source = m.source;
  drive.fsType = m.fsType;
  drive.mountOptions = m.options;
  drive.devMajor = m.devMajor;
  drive.devMinor = m.devMinor;
  if (drive.type != DriveType::Network) {
    const unsigned blockSize = probe.LogicalBlockSize(m.devMajor, m.devMinor);
    drive.bytesPerSector = blockSize != 0 ? blockSize : 512;
    // Only a source the kernel opened is looked up: never a FUSE server's word (fuseblk needs
    // none, its mounts have their device's numbers).
    drive.disk = probe.DiskName(m.devMajor, m.devMinor, MayStopAnswering(m) ? "" : m.source);
  }
  return drive;
}

// The root of each drive of `table`, made from the first of `chosen`: its mount point where the
// user may create files, else the home directory when it lies on the drive, else the mount point
// anyway (transfers then fail, as on a read-only drive). A mount that may stop answering is not
// asked: its root is its mount point. The home directory is asked for once, when first needed.
std::vector<std::string> Roots(const DriveTable& table, const std::vector<Candidate>& chosen,
                               const SystemProbe& probe) {
  std::vector<std::string> roots;
  std::optional<std::string> home;
  for (std::size_t i = 0; i < table.drives().size(); ++i) {
    const Drive& drive = table.drives()[i];
    roots.push_back(drive.mountPoint);
    if (drive.type == DriveType::Network || MayStopAnswering(*chosen[i].mount)) continue;
    if (chosen[i].writable || probe.CanCreateFiles(drive.mountPoint)) continue;
    if (!home) home = probe.HomeDirectory();
    if (!home->empty() && home->front() == '/' && table.DriveOfPath(*home) == drive.letter) {
      roots.back() = *home;
    }
  }
  return roots;
}

}  // namespace

DriveTable DriveTable::FromMountInfo(std::string_view mountInfo, const SystemProbe& probe) {
  const std::vector<MountEntry> entries = ParseMountInfo(mountInfo);
  const std::vector<const MountEntry*> visible = VisibleMounts(entries);
  const std::vector<Candidate> chosen = ChooseDrives(visible, probe);
  const std::vector<char> letters = Letters(chosen);

  DriveTable table;
  for (const MountEntry* m : visible) {
    table.mounts_.push_back({m->mountPoint, m->devMajor, m->devMinor, MountIdOf(*m)});
  }
  for (std::size_t i = 0; i < letters.size(); ++i) {
    table.drives_.push_back(DriveOf(chosen[i], letters[i], probe));
  }
  // Which drive holds a path depends on mount points alone, so the roots are chosen on the table
  // made so far.
  const std::vector<std::string> roots = Roots(table, chosen, probe);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    Drive& drive = table.drives_[i];
    drive.root = roots[i];
    if (const Mount* holder = table.MountOfPath(drive.root)) drive.mountId = holder->id;
  }
  return table;
}

DriveTable HostDriveTable() {
  // A plain read of the kernel's text: no mount is stat-ed.
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return DriveTable::FromMountInfo(text, HostSystemProbe());
}

}  // namespace drives
