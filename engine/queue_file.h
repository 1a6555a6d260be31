// The one file a deep-queue measurement writes in (the deep-queue tests' and the sustained
// write's): made new under its name, a leftover of a run that ended without removing it taken
// away first, and its blocks handed to its disk's freeing thread as it goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/queue_runner.h"
#include "system/direct_file.h"

namespace engine {

struct QueueFileOpening {
  sys::DirectFile file;                  // empty where it could not be made
  QueueRunError error = QueueRunError::None;  // FileExists, CannotCreateFile, DirectIoRefused
  int errnoValue = 0;
  // A file left under the name by a run that ended without removing it was removed first, and
  // its blocks freed.
  bool leftoverRemoved = false;
};

// Makes the file at `path`. A test file holds its lock for its life: one that no one holds was
// left by a run that ended without removing it (killed, a power cut). It is removed as the rows'
// work files are (only the user's own, with one name), its blocks freed before anything is timed,
// and made anew. One that a live run holds, or that is not ours, stays and is said (FileExists;
// errnoValue ENOLCK where the file system keeps no locks, so a live run's file cannot be told
// from a leftover).
QueueFileOpening OpenQueueFile(const std::string& path, const std::atomic<bool>& stop);

// Hands the file's blocks to its disk's freeing thread when it goes out of scope, its name removed
// at once; without a disk, or where the hand-over fails (no memory), the file's own removal frees
// them as it closes. Declared after the file, so it runs first on every way out.
struct FreeingHandover {
  sys::DirectFile& file;
  const std::string& disk;
  const std::string& folder;

  ~FreeingHandover();
};

}  // namespace engine
