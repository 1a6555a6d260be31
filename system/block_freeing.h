// Freeing the blocks of deleted work files, one disk at a time, when the caller chooses.
//
// Unlinking a large file is quick, but the file system then frees its blocks when the last
// descriptor closes, and for gigabytes that takes seconds (ext4 mounted with discard sends the
// device a discard for every block at its next journal commit). A disk busy freeing serves its
// other readers and writers slower, so a row measuring on it would time that clean-up as its own.
// So the descriptor of a deleted file is handed here: freed at once, or held until the caller
// releases the disk (when no row on it has a timed phase left).
//
// Everything is keyed by the disk as the drive table names it (Drive::DeviceKey()), so nothing is
// asked of a drive to learn where a file lives: a drive that stops answering cannot hold up the
// caller. Each disk has at most one freeing thread; what is handed over while it works waits its
// turn, so freeing threads stuck on a drive whose server no longer answers never pile up. The
// caller's thread never frees, removes or waits on a drive itself: where the system refuses a new
// thread (a process or memory limit), the disk's work waits for the thread kept from start-up
// (KeepFreeingThread) or for the next thread that can be had, on the next call here or when
// another disk's freeing thread is done.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "system/unique_fd.h"

namespace sys {

// The disk key of a drive-form path ("x:\name") from the process's drive table; of a host path
// (tests, benches), that of the listed drive holding it, else of the file system holding its
// folder; empty when none is known.
std::string DiskKeyOfPath(const char* fileName);

// Starts a freeing thread kept for good, to serve disks whose own thread the system refuses later.
// Call once at start-up, while threads can still be had; later calls change nothing.
void KeepFreeingThread();

// Frees `file` (closes it, then commits its file system through `folder`) on the disk's freeing
// thread, after what is already waiting there.
void FreeBlocks(const std::string& disk, UniqueFd file, std::string folder);

// What removing a file leaves to free: the descriptor that keeps its blocks in use (none where
// nothing was removed) and its folder.
struct RemovedFile {
  UniqueFd file;
  std::string folder;
};
// Runs `remove` on the disk's freeing thread, after what is already waiting there, then frees
// what it leaves; or, when `hold`, holds that until the disk's next ReleaseHeldBlocks (frees it at
// once where the disk was released meanwhile). From this call on the disk has a deletion pending
// (WaitForFreedBlocks). `name` names the file for the program's end (TakeWaitingRemovals).
void RemoveThenFree(const std::string& disk, std::string name,
                    std::function<RemovedFile()> remove, bool hold);
// Whether a removal is still waiting for its disk's freeing thread, or under way there.
bool RemovalsWaiting();
// For the end of the program: takes the removals that have not begun out of their disks' queues,
// for the caller to run, and to free what they leave.
struct WaitingRemoval {
  std::string disk;
  std::string name;
  std::function<RemovedFile()> remove;
};
std::vector<WaitingRemoval> TakeWaitingRemovals();
// Waits at most `timeout` for the removals a freeing thread has begun; true when none is left.
bool WaitForRemovalsUnderWay(std::chrono::milliseconds timeout);
// Keeps `file` open, its blocks in use, until ReleaseHeldBlocks(disk).
void HoldBlocks(const std::string& disk, UniqueFd file, std::string folder);
// Hands every held file of the disk to its freeing thread; removals handed over before this call
// that have yet to finish free their file at once instead of holding it.
void ReleaseHeldBlocks(const std::string& disk);
// Whether files are held for the disk.
bool HoldsBlocks(const std::string& disk);

// Waits at most `timeout` until nothing of the disk is held, waiting to be removed or freed, or
// being freed; true when nothing is (an empty key included).
bool WaitForFreedBlocks(const std::string& disk, std::chrono::milliseconds timeout);
// How long the disk's freeing thread has been on its current file; none while it is idle.
std::optional<std::chrono::milliseconds> FreeingUnderWayFor(const std::string& disk);

// Tests: `free` runs in place of closing a file to free its blocks (it may wait, as a drive that
// does not answer does, and should close the file); an empty function restores the real freeing.
void SetBlockFreeingForTesting(std::function<void(UniqueFd& file)> free);
// Tests: while set, the system refuses every new freeing thread, as under a process limit (the
// one kept from start-up still serves).
void RefuseFreeingThreadsForTesting(bool refuse);

}  // namespace sys
