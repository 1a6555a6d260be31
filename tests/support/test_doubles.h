// Test doubles for the platform layer's seams: the drive table, the clock and the message box.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drives/drive_table.h"
#include "system/message_box.h"
#include "system/ticks.h"

namespace testing_support {

// A drive whose root is its mount point.
drives::Drive MakeDrive(char letter, drives::DriveType type, std::string mountPoint,
                          std::string source, std::string fsType);

// Installs a drive table of the given letter -> root folder pairs for the object's lifetime.
class ScopedDriveTable {
 public:
  explicit ScopedDriveTable(const std::map<char, std::string>& roots,
                            unsigned bytesPerSector = 512);
  explicit ScopedDriveTable(drives::DriveTable table);
  ~ScopedDriveTable();
  ScopedDriveTable(const ScopedDriveTable&) = delete;
  ScopedDriveTable& operator=(const ScopedDriveTable&) = delete;
};

// Installs a drive table read from this mount namespace's mountinfo, of the root file system and
// the mount at mountPoint, with the host's probe, so the drive carries the mount and disk the
// table recorded. Returns the mount's letter; none when the table does not list it with the mount
// point as its root.
std::optional<char> InstallTableListing(const std::string& mountPoint,
                                        std::unique_ptr<ScopedDriveTable>* installed);

// A clock that returns a fixed tick count, advanced by `step` after every reading.
class FakeClock final : public sys::ClockSource {
 public:
  explicit FakeClock(sys::DWORD start = 1000, sys::DWORD step = 0,
                     std::int64_t calendarSeconds = 1700000000);
  ~FakeClock() override;
  sys::DWORD TickCount() override;
  std::int64_t CalendarSeconds() override { return calendarSeconds_; }

 private:
  std::atomic<sys::DWORD> ticks_;
  sys::DWORD step_;
  std::int64_t calendarSeconds_;
};

// Records every message box and answers OK; installed for its lifetime.
// A clock that hands each tick reading (counted from 1; calendar readings are not counted) to a
// callback first, then steps by 3 ticks from 5000, so every phase counts 4 ms.
class WatchingClock final : public sys::ClockSource {
 public:
  explicit WatchingClock(std::function<void(int reading)> watch);
  ~WatchingClock() override;
  sys::DWORD TickCount() override;
  std::int64_t CalendarSeconds() override { return 1700000000; }

 private:
  const std::function<void(int)> watch_;
  std::atomic<int> readings_{0};
  std::atomic<sys::DWORD> ticks_{5000};
};

class RecordingMessageBox final : public sys::MessageBoxProvider {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    sys::UINT flags;
    std::thread::id thread;
  };
  RecordingMessageBox();
  ~RecordingMessageBox() override;
  int Show(const std::string& text, const std::string& caption, sys::UINT flags) override;
  std::vector<Shown> shown() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

}  // namespace testing_support
