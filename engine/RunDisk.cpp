#include "engine/RunDisk.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "engine/bench_random.h"
#include "engine/phase_math.h"
#include "platform/file_io.h"
#include "platform/io_buffer.h"
#include "platform/message_box.h"
#include "platform/ticks.h"

namespace engine {

using namespace platform;

namespace {

HANDLE OpenWorkFile(const char* fileName) {
  return CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Incompressible bytes, so that neither leftover process memory reaches the disk nor a
// compressing file system stores all-zero blocks for nothing. Reads are never checked.
void FillIncompressible(IoBuffer& buffer) {
  std::uint64_t x = 0x9E3779B97F4A7C15u ^ reinterpret_cast<std::uintptr_t>(buffer.data());
  std::byte* out = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    // splitmix64
    x += 0x9E3779B97F4A7C15u;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    const std::size_t n = left < sizeof z ? left : sizeof z;
    std::memcpy(out, &z, n);
    out += n;
    left -= n;
  }
}

// Compressing file systems compress each unit of a file on its own: a ZFS record (128 KiB by
// default) or a btrfs extent (at most 128 KiB). Writing one block over and over would put up to
// sixteen equal 8 KiB blocks in a unit and let it shrink some 16:1, so the worker writes from a
// pattern of distinct random blocks that repeats only every 1 MiB: eight times the largest unit,
// and beyond the match window of the lz4 and zstd settings those file systems use. The blocks of
// the pattern must stay aligned for unbuffered transfers, so a block size that is not a multiple
// of the alignment gets a one-block pattern.
constexpr std::int64_t kPatternPeriod = std::int64_t{1} << 20;

std::int32_t PatternBlocks(std::int32_t blockSize) {
  constexpr auto kAlignment = static_cast<std::int32_t>(kIoAlignment);
  if (blockSize <= 0 || blockSize % kAlignment != 0) return 1;
  return static_cast<std::int32_t>((kPatternPeriod + blockSize - 1) / blockSize);
}

void SeekToBlock(HANDLE file, std::int32_t block, std::int32_t blockSize) {
  const std::int64_t offset = static_cast<std::int64_t>(block) * blockSize;
  LONG high = static_cast<LONG>(offset >> 32);
  SetFilePointer(file, static_cast<LONG>(offset & 0xFFFFFFFF), &high, FILE_BEGIN);
}

// A transfer counts only when it moved the whole block: a read at the end of the file succeeds
// with fewer bytes or none, and a drive that filled up leaves blocks that were never written.
bool WriteWholeBlock(HANDLE file, const std::byte* source, DWORD blockBytes) {
  DWORD transferred = 0;
  return WriteFile(file, source, blockBytes, &transferred, nullptr) && transferred == blockBytes;
}

bool ReadWholeBlock(HANDLE file, std::byte* target, DWORD blockBytes) {
  DWORD transferred = 0;
  return ReadFile(file, target, blockBytes, &transferred, nullptr) && transferred == blockBytes;
}

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  FileIdentity identity;
  if (!GetFileIdentity(file, &identity)) return std::nullopt;
  return identity;
}

// The reopened work file, if it is the very file the writes went to; otherwise (the drive went
// away and the name now leads elsewhere, another process made a file of that name, the first
// open failed) the handle is closed at once and the reads fail, as with a failed open.
HANDLE OnlyTheWrittenFile(HANDLE file, const std::optional<FileIdentity>& written) {
  if (file == INVALID_HANDLE_VALUE) return file;
  if (written && IdentityOf(file) == written) return file;
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// Files this process deleted on the drive's file system may still be being freed; measuring now
// would time that clean-up as the drive's writes. Waited for in short slices, so that a stop is
// not held up, and for a minute at most.
void WaitForEarlierDeletions(const char* fileName, const TransferTally& tally) {
  constexpr auto kLongest = std::chrono::seconds(60);
  constexpr int kSliceMs = 100;
  const auto deadline = std::chrono::steady_clock::now() + kLongest;
  while (!tally.Stopped() && std::chrono::steady_clock::now() < deadline) {
    if (WaitForPendingDeletions(fileName, kSliceMs)) return;
  }
}

PhaseDetails Ran(float successes, std::int32_t attempted, std::int32_t ticks) {
  return {true, static_cast<std::int32_t>(successes), attempted, ticks};
}

}  // namespace

TRunDisk::TRunDisk(bool CreateSuspended, const char* FileName, std::int32_t BlockSize,
                   std::int32_t Count, HWND NotifyWnd, std::int32_t Number, char Drive,
                   bool Random)
    : TThread(CreateSuspended),
      FBlockSize(BlockSize),
      FCount(Count),
      FNotifyWnd(NotifyWnd),
      FNumber(Number),
      FRandom(Random),
      FResult{},
      FProgress(std::int64_t{Count > 0 ? Count : 0} * (Random ? 4 : 2)) {
  const std::size_t length = FileName == nullptr ? 0 : std::strlen(FileName);
  FFileName = std::make_unique<char[]>(length + 1);
  if (length > 0) std::memcpy(FFileName.get(), FileName, length);
  FFileName[length] = '\0';
  FResult.Drive = Drive;
  FDetails.blockSize = BlockSize;
  FDetails.count = Count;
}

void TRunDisk::Execute() {
  try {
    Measure();
  } catch (const std::bad_alloc&) {
    // Memory ran out where the worker asks for some (a message, a path): it ends without a
    // record, and the window must still learn that it has ended. If even that cannot be said,
    // nothing more can be done on this thread.
    try {
      SendMessageA(FNotifyWnd, WM_BENCHABORTED, static_cast<WPARAM>(FNumber), 0);
    } catch (const std::bad_alloc&) {
    }
  }
}

void TRunDisk::Measure() {
  const std::int32_t patternBlocks = PatternBlocks(FBlockSize);
  IoBuffer buffer = IoBuffer::Allocate(std::int64_t{patternBlocks} * FBlockSize);
  if (!buffer) {
    ApplicationMessageBox("メモリの確保に失敗しました", "メッセージ", MB_OK);
    // No record to report, but the window must still learn that this worker is done.
    SendMessageA(FNotifyWnd, WM_BENCHABORTED, static_cast<WPARAM>(FNumber), 0);
    return;
  }
  FillIncompressible(buffer);
  // File block k always receives pattern block k mod patternBlocks, from the sequential and the
  // random writes alike; reads land in the first block and are never looked at.
  std::byte* const pattern = buffer.data();
  std::byte* const patternEnd = pattern + buffer.size();
  const auto blockStride = static_cast<std::size_t>(FBlockSize);
  const auto blockBytes = static_cast<DWORD>(FBlockSize);
  BenchRandom random;
  float successes = 0;
  std::int32_t made = 0;
  TransferTally tally(FProgress);

  WaitForEarlierDeletions(FFileName.get(), tally);
  if (tally.Stopped()) return EndStopped(INVALID_HANDLE_VALUE, buffer);

  // Sequential write; seeding and opening the file fall inside its time.
  tally.Enter(WorkerPhase::Write);
  DWORD t0 = GetTickCount();
  random.Seed(static_cast<std::uint32_t>(CalendarSeconds()));
  HANDLE file = OpenWorkFile(FFileName.get());
  NoteWorkFile(file);
  std::byte* next = pattern;
  for (made = 0; made < FCount && tally.MayGoOn(); ++made) {
    if (WriteWholeBlock(file, next, blockBytes)) successes += 1.0f;
    tally.Made();
    next += blockStride;
    if (next == patternEnd) next = pattern;
  }
  DWORD t1 = GetTickCount();
  if (tally.Stopped()) return EndStopped(file, buffer);
  std::int32_t ticks = PhaseMilliseconds(t0, t1);
  FResult.WriteTime = PhaseSeconds(ticks);
  FResult.WriteRate = PhaseRate(FBlockSize, successes, FResult.WriteTime);
  FDetails.write = Ran(successes, made, ticks);
  const auto randomWrites = static_cast<std::int32_t>(successes);
  successes = 0;

  if (FRandom) {
    tally.Enter(WorkerPhase::RandomWrite);
    t0 = GetTickCount();
    for (made = 0; made < randomWrites && tally.MayGoOn(); ++made) {
      const std::int32_t block = random.Below(FCount);
      SeekToBlock(file, block, FBlockSize);
      const std::byte* const source =
          pattern + static_cast<std::size_t>(block % patternBlocks) * blockStride;
      if (WriteWholeBlock(file, source, blockBytes)) successes += 1.0f;
      tally.Made();
    }
    t1 = GetTickCount();
    if (tally.Stopped()) return EndStopped(file, buffer);
    ticks = PhaseMilliseconds(t0, t1);
    FResult.RandWriteTime = PhaseSeconds(ticks);
    FResult.RandWriteRate = PhaseRate(FBlockSize, successes, FResult.RandWriteTime);
    FDetails.randomWrite = Ran(successes, made, ticks);
  }

  // Sequential read; closing, reopening and the refused delete fall inside its time.
  successes = 0;
  tally.Enter(WorkerPhase::Read);
  t0 = GetTickCount();
  CloseHandle(file);
  file = OnlyTheWrittenFile(OpenWorkFile(FFileName.get()), FWorkFile);
  for (made = 0; made < FCount && tally.MayGoOn(); ++made) {
    if (ReadWholeBlock(file, pattern, blockBytes)) successes += 1.0f;
    tally.Made();
  }
  // Refused, as the worker holds its file open unshared; the window deletes it after the report.
  // Asked only of the worker's own file: under the name there may now be another.
  if (FWorkFile) DeleteFileIfSame(FFileName.get(), *FWorkFile);
  t1 = GetTickCount();
  if (tally.Stopped()) return EndStopped(file, buffer);
  ticks = PhaseMilliseconds(t0, t1);
  FResult.ReadTime = PhaseSeconds(ticks);
  FResult.ReadRate = PhaseRate(FBlockSize, successes, FResult.ReadTime);
  FDetails.read = Ran(successes, made, ticks);
  const auto randomReads = static_cast<std::int32_t>(successes);
  successes = 0;

  if (FRandom) {
    tally.Enter(WorkerPhase::RandomRead);
    t0 = GetTickCount();
    for (made = 0; made < randomReads && tally.MayGoOn(); ++made) {
      SeekToBlock(file, random.Below(FCount), FBlockSize);
      if (ReadWholeBlock(file, pattern, blockBytes)) successes += 1.0f;
      tally.Made();
    }
    t1 = GetTickCount();
    if (tally.Stopped()) return EndStopped(file, buffer);
    ticks = PhaseMilliseconds(t0, t1);
    FResult.RandReadTime = PhaseSeconds(ticks);
    FResult.RandReadRate = PhaseRate(FBlockSize, successes, FResult.RandReadTime);
    FDetails.randomRead = Ran(successes, made, ticks);
  }

  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  buffer.reset();
  tally.Enter(WorkerPhase::Finished);
  SendMessageA(FNotifyWnd, WM_BENCHEND, static_cast<WPARAM>(FNumber), 0);
}

void TRunDisk::NoteWorkFile(HANDLE file) {
  FWorkFile = IdentityOf(file);
  if (!FWorkFile) return;
  FDetails.opened = true;
  FDetails.cacheDropFallback = UsesCacheDropFallback(file);
}

void TRunDisk::EndStopped(HANDLE file, IoBuffer& buffer) {
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  buffer.reset();
  FProgress.Enter(WorkerPhase::Finished);
  SendMessageA(FNotifyWnd, WM_BENCHSTOPPED, static_cast<WPARAM>(FNumber), 0);
}

}  // namespace engine
