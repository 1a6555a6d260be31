// The benches' scratch places: the directory given, a fresh folder in it to measure in, drive c:
// pointed at it, and work files removed with their blocks freed before the next run.
// Header-only, so benches built against either engine library can use it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "drives/drive_table.h"
#include "system/unique_fd.h"

namespace bench {

// `given` as a canonical path when it is a directory; otherwise says so on stderr and returns
// nothing.
inline std::optional<std::filesystem::path> ExistingDirectory(const std::filesystem::path& given) {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::canonical(given, error);
  if (error || !std::filesystem::is_directory(directory, error)) {
    std::fprintf(stderr, "%s is not a directory.\n", given.c_str());
    return std::nullopt;
  }
  return directory;
}

// A fresh folder under `parent`, named after `prefix`, removed with all it holds when the object
// goes; path() is empty when it could not be made.
class ScratchFolder {
 public:
  ScratchFolder(const std::filesystem::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The host's drive that holds `folder`, rooted at it (its letter the host's), so that a bench's
// rows know their disk and free space as the window's would; nothing when its mount is not
// listed. Only the mounts from / down to the folder are read, so that the drive is listed however
// many mounts the host has.
inline std::optional<drives::Drive> HostDriveAt(const std::filesystem::path& folder) {
  std::ifstream in("/proc/self/mountinfo");
  std::string kept;
  const std::string path = folder.string();
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, devices, root, point;
    fields >> id >> parent >> devices >> root >> point;
    const bool above = point == "/" || path == point || path.starts_with(point + "/");
    if (above) kept += line + "\n";
  }
  const drives::DriveTable host =
      drives::DriveTable::FromMountInfo(kept, drives::HostSystemProbe());
  const std::optional<char> letter = host.DriveOfPath(path);
  if (!letter) return std::nullopt;
  drives::Drive drive = *host.Find(*letter);
  drive.root = path;
  drive.mountId.reset();
  return drive;
}

// Makes drive c: a fixed drive whose root is `directory`, for the rest of the process.
inline void PointDriveCAt(const std::filesystem::path& directory) {
  drives::Drive drive;
  drive.letter = 'c';
  drive.type = drives::DriveType::Fixed;
  drive.mountPoint = directory.string();
  drive.root = directory.string();
  drives::SetDriveTableForTesting(
      std::make_shared<const drives::DriveTable>(drives::DriveTable::FromDrives({drive})));
}

// A directory descriptor, for syncing its file system.
class DirectoryHandle {
 public:
  explicit DirectoryHandle(const std::filesystem::path& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  // Flushes the file system, so that what earlier runs left is written before the next starts.
  void SyncFileSystem() const {
    if (fd_.valid()) static_cast<void>(::syncfs(fd_.get()));
  }

 private:
  sys::UniqueFd fd_;
};

// Removes a work file and syncs the file system, so that freeing its blocks (and any discard the
// mount issues for them) is over before the next run starts.
inline void RemoveWorkFile(const std::filesystem::path& file, const DirectoryHandle& directory) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  directory.SyncFileSystem();
}

}  // namespace bench
