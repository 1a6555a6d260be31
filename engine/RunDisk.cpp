#include "engine/RunDisk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
      FResult{} {
  const std::size_t length = FileName == nullptr ? 0 : std::strlen(FileName);
  FFileName = std::make_unique<char[]>(length + 1);
  if (length > 0) std::memcpy(FFileName.get(), FileName, length);
  FFileName[length] = '\0';
  FResult.Drive = Drive;
}

void TRunDisk::Execute() {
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
  DWORD transferred = 0;
  BenchRandom random;
  float successes = 0;

  // Sequential write; seeding and opening the file fall inside its time.
  DWORD t0 = GetTickCount();
  random.Seed(static_cast<std::uint32_t>(CalendarSeconds()));
  HANDLE file = OpenWorkFile(FFileName.get());
  std::byte* next = pattern;
  for (std::int32_t i = 0; i < FCount; ++i) {
    if (WriteFile(file, next, blockBytes, &transferred, nullptr)) successes += 1.0f;
    next += blockStride;
    if (next == patternEnd) next = pattern;
  }
  DWORD t1 = GetTickCount();
  FResult.WriteTime = PhaseSeconds(PhaseMilliseconds(t0, t1));
  FResult.WriteRate = PhaseRate(FBlockSize, successes, FResult.WriteTime);
  const auto randomWrites = static_cast<std::int32_t>(successes);
  successes = 0;

  if (FRandom) {
    t0 = GetTickCount();
    for (std::int32_t i = 0; i < randomWrites; ++i) {
      const std::int32_t block = random.Below(FCount);
      SeekToBlock(file, block, FBlockSize);
      const std::byte* const source =
          pattern + static_cast<std::size_t>(block % patternBlocks) * blockStride;
      if (WriteFile(file, source, blockBytes, &transferred, nullptr)) successes += 1.0f;
    }
    t1 = GetTickCount();
    FResult.RandWriteTime = PhaseSeconds(PhaseMilliseconds(t0, t1));
    FResult.RandWriteRate = PhaseRate(FBlockSize, successes, FResult.RandWriteTime);
  }

  // Sequential read; closing, reopening and the refused delete fall inside its time.
  successes = 0;
  t0 = GetTickCount();
  CloseHandle(file);
  file = OpenWorkFile(FFileName.get());
  for (std::int32_t i = 0; i < FCount; ++i) {
    if (ReadFile(file, pattern, blockBytes, &transferred, nullptr)) successes += 1.0f;
  }
  DeleteFileA(FFileName.get());  // refused: the file is open unshared; the window deletes it
  t1 = GetTickCount();
  FResult.ReadTime = PhaseSeconds(PhaseMilliseconds(t0, t1));
  FResult.ReadRate = PhaseRate(FBlockSize, successes, FResult.ReadTime);
  const auto randomReads = static_cast<std::int32_t>(successes);
  successes = 0;

  if (FRandom) {
    t0 = GetTickCount();
    for (std::int32_t i = 0; i < randomReads; ++i) {
      SeekToBlock(file, random.Below(FCount), FBlockSize);
      if (ReadFile(file, pattern, blockBytes, &transferred, nullptr)) successes += 1.0f;
    }
    t1 = GetTickCount();
    FResult.RandReadTime = PhaseSeconds(PhaseMilliseconds(t0, t1));
    FResult.RandReadRate = PhaseRate(FBlockSize, successes, FResult.RandReadTime);
  }

  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  buffer.reset();
  SendMessageA(FNotifyWnd, WM_BENCHEND, static_cast<WPARAM>(FNumber), 0);
}

}  // namespace engine
