/*
 * Implements the test doubles: drive tables, a fake clock, a watching clock and a recording
 * message box. Each double installs itself into its seam in its constructor and resets that seam
 * to null in its destructor. Because of that reset, an outer double of the same kind stops being
 * installed when an inner one is destroyed.
 */
#include "support/test_doubles.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace testing_support {

drives::Drive MakeDrive(char letter, drives::DriveType type, std::string mountPoint,
                          std::string source, std::string fsType) {
  drives::Drive drive;
  drive.letter = letter;
  drive.type = type;
  drive.mountPoint = mountPoint;
  drive.root = std::move(mountPoint);
  drive.source = std::move(source);
  drive.fsType = std::move(fsType);
  return drive;
}

ScopedDriveTable::ScopedDriveTable(const std::map<char, std::string>& roots,
                                   unsigned bytesPerSector) {
  std::vector<drives::Drive> drives;
  // The map iterates in letter order and minors count from 1, so roots {C, D} become devices 250:1
  // and 250:2, giving each drive a distinct device number.
  unsigned minor = 1;
  for (const auto& [letter, root] : roots) {
    drives::Drive drive;
    drive.letter = letter;
    drive.type = drives::DriveType::Fixed;
    drive.mountPoint = root;
    drive.root = root;
    drive.source = "/dev/test" + std::string(1, letter);
    drive.fsType = "testfs";
    drive.devMajor = 250;
    drive.devMinor = minor++;
    drive.bytesPerSector = bytesPerSector;
    drives.push_back(drive);
  }
  drives::SetDriveTableForTesting(
      std::make_shared<const drives::DriveTable>(drives::DriveTable::FromDrives(drives)));
}

ScopedDriveTable::ScopedDriveTable(drives::DriveTable table) {
  drives::SetDriveTableForTesting(std::make_shared<const drives::DriveTable>(std::move(table)));
}

ScopedDriveTable::~ScopedDriveTable() { drives::SetDriveTableForTesting(nullptr); }

std::optional<char> InstallTableListing(const std::string& mountPoint,
                                        std::unique_ptr<ScopedDriveTable>* installed) {
  // The fifth field of each mountinfo line is the mount point; only the root file system's line
  // and the line for mountPoint are kept.
  std::ifstream in("/proc/self/mountinfo");
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, parent, devices, root, point;
    fields >> id >> parent >> devices >> root >> point;
    if (point == "/" || point == mountPoint) kept += line + "\n";
  }
  drives::DriveTable table =
      drives::DriveTable::FromMountInfo(kept, drives::HostSystemProbe());
  const std::optional<char> letter = table.DriveOfPath(mountPoint);
  // Gives none when the path resolves to another drive's root, such as "/" when mountPoint was not
  // listed.
  if (!letter || table.Find(*letter)->root != mountPoint) return std::nullopt;
  *installed = std::make_unique<ScopedDriveTable>(std::move(table));
  return letter;
}

FakeClock::FakeClock(sys::DWORD start, sys::DWORD step, std::int64_t calendarSeconds)
    : ticks_(start), step_(step), calendarSeconds_(calendarSeconds) {
  sys::SetClockSourceForTesting(this);
}

FakeClock::~FakeClock() { sys::SetClockSourceForTesting(nullptr); }

// fetch_add returns the value before the step, so with start 1000 and step 10 the readings are
// 1000, 1010, 1020.
sys::DWORD FakeClock::TickCount() { return ticks_.fetch_add(step_); }

RecordingMessageBox::RecordingMessageBox() { sys::SetMessageBoxProvider(this); }

RecordingMessageBox::~RecordingMessageBox() { sys::SetMessageBoxProvider(nullptr); }

int RecordingMessageBox::Show(const std::string& text, const std::string& caption,
                              sys::UINT flags) {
  std::lock_guard lock(mutex_);
  shown_.push_back({text, caption, flags, std::this_thread::get_id()});
  // Every box is answered IDOK, and the calling thread is recorded with it.
  return sys::IDOK;
}

std::vector<RecordingMessageBox::Shown> RecordingMessageBox::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

WatchingClock::WatchingClock(std::function<void(int reading)> watch) : watch_(std::move(watch)) {
  sys::SetClockSourceForTesting(this);
}

WatchingClock::~WatchingClock() { sys::SetClockSourceForTesting(nullptr); }

sys::DWORD WatchingClock::TickCount() {
  // The callback sees the reading number before the tick advances; += returns the new value, so
  // the first reading is 5003 and the second 5006.
  watch_(++readings_);
  return ticks_ += 3;
}

}  // namespace testing_support
