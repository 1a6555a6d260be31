/*
 * Implements the drive table's lookups and the process's current table. FromDrives records one
 * mount per given drive. DriveOfPath finds the innermost recorded mount that holds a path, then
 * the drive sharing its mount point or device numbers. TranslatePath maps drive-form paths onto a
 * drive's root. The current table is a shared_ptr to a const table behind a mutex, so a caller
 * keeps the table it got even after it is replaced.
 */
#include "drives/drive_table.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

#include "drives/host_path.h"

namespace drives {
namespace {

std::mutex g_tableMutex;
std::shared_ptr<const DriveTable> g_table;  // guarded by g_tableMutex

}  // namespace

DriveTable DriveTable::FromDrives(std::vector<Drive> drives) {
  DriveTable table;
  for (Drive& drive : drives) {
    // Letters are lowered because Find compares against a lowered letter.
    drive.letter = static_cast<char>(std::tolower(static_cast<unsigned char>(drive.letter)));
    // A drive without a mount point takes its root, so the mount recorded for it holds that root.
    if (drive.mountPoint.empty()) drive.mountPoint = drive.root;
    table.mounts_.push_back({drive.mountPoint, drive.devMajor, drive.devMinor, drive.mountId});
  }
  std::sort(drives.begin(), drives.end(),
            [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  table.drives_ = std::move(drives);
  return table;
}

const Drive* DriveTable::Find(char letter) const {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (const Drive& drive : drives_) {
    if (drive.letter == lower) return &drive;
  }
  return nullptr;
}

const DriveTable::Mount* DriveTable::MountOfPath(std::string_view hostPath) const {
  const Mount* holder = nullptr;
  for (const Mount& mount : mounts_) {
    if (IsAtOrUnder(mount.mountPoint, hostPath) &&
        (holder == nullptr || mount.mountPoint.size() >= holder->mountPoint.size())) {
      holder = &mount;  // the innermost (and, at equal points, the latest) mount wins
    }
  }
  return holder;
}

std::optional<char> DriveTable::DriveOfPath(std::string_view hostPath) const {
  const Mount* holder = MountOfPath(hostPath);
  if (holder == nullptr) return std::nullopt;
  for (const Drive& drive : drives_) {
    if (drive.mountPoint == holder->mountPoint ||
        (drive.devMajor == holder->devMajor && drive.devMinor == holder->devMinor &&
         (drive.devMajor != 0 || drive.devMinor != 0))) {
      return drive.letter;
    }
  }
  return std::nullopt;
}

std::optional<std::string> DriveTable::TranslatePath(std::string_view path) const {
  // "C:\x" and "c:/x" both count as drive form; "/tmp" or "1:x" are returned unchanged.
  const bool driveForm = path.size() >= 2 && path[1] == ':' &&
                         std::isalpha(static_cast<unsigned char>(path[0]));
  if (!driveForm) return std::string(path);
  const Drive* drive = Find(path[0]);
  if (drive == nullptr) return std::nullopt;
  std::string result = drive->root;
  std::string_view rest = path.substr(2);
  // Walk the components; ".." must not lead out of the drive's root.
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of("\\/");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of("\\/"), rest.size());
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(end);
    if (part == ".") continue;
    // ".." is refused outright rather than resolved: with root "/mnt/d", "d:\a\.\b" gives
    // "/mnt/d/a/b", but "d:\a\..\b" gives nullopt.
    if (part == "..") return std::nullopt;
    // A separator is added only when the result does not already end in '/', so root "/" gives
    // "/a", not "//a".
    if (result.empty() || result.back() != '/') result += '/';
    result += part;
  }
  return result;
}

DriveTable DriveTable::WithRoot(char letter, std::string root) const {
  DriveTable table = *this;
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  for (Drive& drive : table.drives_) {
    if (drive.letter != lower) continue;
    // A table of plain entries checks no mount; a table from mountinfo checks the new root's.
    if (drive.mountId) {
      const Mount* holder = table.MountOfPath(root);
      // The mount holding the new root is recorded; when none holds it, the ID becomes none.
      drive.mountId = holder != nullptr ? holder->id : std::nullopt;
    }
    drive.root = std::move(root);
    break;
  }
  return table;
}

bool IsFuseFsType(std::string_view fsType) {
  return fsType == "fuse" || fsType == "fuseblk" || fsType.starts_with("fuse.");
}

std::shared_ptr<const DriveTable> CurrentDriveTable() {
  std::lock_guard lock(g_tableMutex);
  // A null table, on first use or after SetCurrentDriveTable(nullptr), is rebuilt from the host
  // under the lock, so concurrent first calls build it only once.
  if (!g_table) g_table = std::make_shared<const DriveTable>(HostDriveTable());
  return g_table;
}

void SetCurrentDriveTable(std::shared_ptr<const DriveTable> table) {
  std::lock_guard lock(g_tableMutex);
  g_table = std::move(table);
}

}  // namespace drives
