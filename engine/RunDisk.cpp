#include "engine/RunDisk.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "engine/bench_random.h"
#include "engine/phase_math.h"
#include "engine/write_pattern.h"
#include "system/file_io.h"
#include "system/io_buffer.h"
#include "system/message_box.h"
#include "system/ticks.h"

namespace engine {

using namespace sys;

namespace {

// Thrown out of a phase that ended on a stop request; Execute's one stop exit catches it.
struct StopRequested {};

HANDLE OpenWorkFile(const char* fileName) {
  return CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The open work file, closed when it goes: on every way out of the measurement.
class WorkFile {
 public:
  WorkFile() = default;
  ~WorkFile() { Close(); }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  HANDLE get() const { return handle_; }
  void Hold(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The bytes this worker writes from: the run's pattern, copied, or one of its own where the
// worker runs without one (or with one too short for its block size).
void FillWriteBuffer(IoBuffer& buffer, const IncompressiblePattern* runPattern) {
  if (runPattern != nullptr && runPattern->size() >= buffer.size()) {
    std::memcpy(buffer.data(), runPattern->data(), buffer.size());
  } else {
    FillIncompressible(buffer.data(), buffer.size());
  }
}

// File block k always receives pattern block k mod the pattern's length, from the sequential and
// the random writes alike; reads land in the first block and are never looked at.
class WritePattern {
 public:
  WritePattern(IoBuffer& buffer, std::int32_t blockSize, std::int32_t blocks)
      : first_(buffer.data()),
        end_(buffer.data() + buffer.size()),
        stride_(static_cast<std::size_t>(blockSize)),
        blocks_(blocks),
        next_(first_) {}

  std::byte* ReadTarget() const { return first_; }
  // The block for the next sequential write, then the one after it.
  const std::byte* NextInTurn() {
    const std::byte* const block = next_;
    next_ += stride_;
    if (next_ == end_) next_ = first_;
    return block;
  }
  // The block that belongs at file block `block`.
  const std::byte* ForBlock(std::int32_t block) const {
    return first_ + static_cast<std::size_t>(block % blocks_) * stride_;
  }

 private:
  std::byte* const first_;
  std::byte* const end_;
  const std::size_t stride_;
  const std::int32_t blocks_;
  std::byte* next_;
};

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

// Files this process deleted on the drive's disk may still be being freed; measuring now would
// time that clean-up as the drive's writes. Waited for in short slices, so that a stop is not
// held up, and for a minute at most; the owner sees the worker waiting.
void WaitForEarlierDeletions(const char* fileName, WorkerProgress& progress,
                             const TransferTally& tally) {
  constexpr auto kLongest = std::chrono::seconds(60);
  constexpr int kSliceMs = 100;
  if (WaitForPendingDeletions(fileName, 0)) return;
  progress.SetWaitingForDeletions(true);
  const auto deadline = std::chrono::steady_clock::now() + kLongest;
  while (!tally.StopRequested() && std::chrono::steady_clock::now() < deadline) {
    if (WaitForPendingDeletions(fileName, kSliceMs)) break;
  }
  progress.SetWaitingForDeletions(false);
}

// What one timed phase counted.
struct Timed {
  float successes = 0;  // the success counter: transfers that moved the whole block
  std::int32_t attempted = 0;
  std::int32_t ticks = 0;
};

// One timed phase: the first tick, `begin`, up to `transfers` transfers until a stop is asked,
// `end`, the last tick. Everything between the two ticks is the phase's time. A stop asked by
// then ends the worker here, without its record.
template <class Begin, class Transfer, class End>
Timed TimedPhase(TransferTally& tally, WorkerPhase phase, std::int32_t transfers, Begin begin,
                 Transfer transfer, End end) {
  Timed timed;
  tally.Enter(phase);
  const DWORD t0 = GetTickCount();
  begin();
  for (; timed.attempted < transfers && !tally.StopRequested(); ++timed.attempted) {
    if (transfer()) timed.successes += 1.0f;
    tally.Attempted();
  }
  end();
  const DWORD t1 = GetTickCount();
  if (tally.StopRequested()) throw StopRequested{};
  timed.ticks = PhaseMilliseconds(t0, t1);
  return timed;
}

void Nothing() {}

// Stores what a phase counted: its time and rate in the record, its details beside them.
void Keep(WorkerPhase phase, const Timed& timed, std::int32_t blockSize, TBenchResult& result,
          RunDetails& details) {
  float& seconds = result.*TimeField(phase);
  seconds = PhaseSeconds(timed.ticks);
  result.*RateField(phase) = PhaseRate(blockSize, timed.successes, seconds);
  details.Of(phase) = {true, static_cast<std::int32_t>(timed.successes), timed.attempted,
                       timed.ticks};
}

}  // namespace

TRunDisk::TRunDisk(bool CreateSuspended, const char* FileName, std::int32_t BlockSize,
                   std::int32_t Count, HWND NotifyWnd, std::int32_t Number, char Drive,
                   bool Random, std::shared_ptr<const IncompressiblePattern> Pattern)
    : TThread(CreateSuspended),
      FBlockSize(BlockSize),
      FCount(Count),
      FNotifyWnd(NotifyWnd),
      FNumber(Number),
      FRandom(Random),
      FPattern(std::move(Pattern)),
      FResult{},
      FProgress(PlannedTransfers(Count, Random)) {
  const std::size_t length = FileName == nullptr ? 0 : std::strlen(FileName);
  FFileName = std::make_unique<char[]>(length + 1);
  if (length > 0) std::memcpy(FFileName.get(), FileName, length);
  FFileName[length] = '\0';
  FResult.Drive = Drive;
  FDetails.blockSize = BlockSize;
  FDetails.count = Count;
}

void TRunDisk::Execute() {
  UINT ending = WM_BENCHABORTED;
  try {
    ending = Measure();
  } catch (const StopRequested&) {
    ending = WM_BENCHSTOPPED;
  } catch (const std::bad_alloc&) {
    // Memory ran out where the worker asks for some (a message, a path): it ends without a
    // record, and the window must still learn that it has ended.
  }
  // The work file and the buffer are released by now, whichever way the measurement ended.
  FProgress.Enter(WorkerPhase::Finished);
  try {
    SendMessageA(FNotifyWnd, ending, static_cast<WPARAM>(FNumber), SenderOf(this));
  } catch (const std::bad_alloc&) {
    // Not even that can be said: nothing more can be done on this thread.
  }
}

UINT TRunDisk::Measure() {
  const std::int32_t patternBlocks = PatternBlocks(FBlockSize);
  IoBuffer buffer = IoBuffer::Allocate(PatternBytes(FBlockSize));
  if (!buffer) {
    ApplicationMessageBox("メモリの確保に失敗しました", "メッセージ", MB_OK);
    return WM_BENCHABORTED;  // no record to report
  }
  FillWriteBuffer(buffer, FPattern.get());
  FPattern.reset();  // the last worker to copy it frees it
  WritePattern pattern(buffer, FBlockSize, patternBlocks);
  const auto blockBytes = static_cast<DWORD>(FBlockSize);
  BenchRandom random;
  TransferTally tally(FProgress);
  WorkFile file;

  WaitForEarlierDeletions(FFileName.get(), FProgress, tally);
  if (tally.StopRequested()) throw StopRequested{};

  // Sequential write; seeding and opening the file fall inside its time.
  const Timed written = TimedPhase(
      tally, WorkerPhase::Write, FCount,
      [&] {
        random.Seed(static_cast<std::uint32_t>(CalendarSeconds()));
        file.Hold(OpenWorkFile(FFileName.get()));
        NoteWorkFile(file.get());
      },
      [&] { return WriteWholeBlock(file.get(), pattern.NextInTurn(), blockBytes); }, Nothing);
  Keep(WorkerPhase::Write, written, FBlockSize, FResult, FDetails);

  // Random write, as many times as the sequential write succeeded.
  if (FRandom) {
    Keep(WorkerPhase::RandomWrite,
         TimedPhase(tally, WorkerPhase::RandomWrite, static_cast<std::int32_t>(written.successes),
                    Nothing,
                    [&] {
                      const std::int32_t block = random.Below(FCount);
                      SeekToBlock(file.get(), block, FBlockSize);
                      return WriteWholeBlock(file.get(), pattern.ForBlock(block), blockBytes);
                    },
                    Nothing),
         FBlockSize, FResult, FDetails);
  }

  // Sequential read; closing, reopening and the refused delete fall inside its time.
  const Timed read = TimedPhase(
      tally, WorkerPhase::Read, FCount,
      [&] {
        file.Close();
        file.Hold(OnlyTheWrittenFile(OpenWorkFile(FFileName.get()), FWorkFile));
      },
      [&] { return ReadWholeBlock(file.get(), pattern.ReadTarget(), blockBytes); },
      [&] {
        // Refused, as the worker holds its file open unshared; the owner deletes it after the
        // report. Asked only of the worker's own file: under the name there may now be another.
        if (FWorkFile) DeleteFileIfSame(FFileName.get(), *FWorkFile);
      });
  Keep(WorkerPhase::Read, read, FBlockSize, FResult, FDetails);

  // Random read, as many times as the sequential read succeeded.
  if (FRandom) {
    Keep(WorkerPhase::RandomRead,
         TimedPhase(tally, WorkerPhase::RandomRead, static_cast<std::int32_t>(read.successes),
                    Nothing,
                    [&] {
                      SeekToBlock(file.get(), random.Below(FCount), FBlockSize);
                      return ReadWholeBlock(file.get(), pattern.ReadTarget(), blockBytes);
                    },
                    Nothing),
         FBlockSize, FResult, FDetails);
  }

  file.Close();
  buffer.reset();
  return WM_BENCHEND;
}

void TRunDisk::NoteWorkFile(HANDLE file) {
  FWorkFile = IdentityOf(file);
  if (!FWorkFile) {
    FDetails.openError = GetLastError();
    return;
  }
  FDetails.opened = true;
  FDetails.cacheDropFallback = UsesCacheDropFallback(file);
}

}  // namespace engine
