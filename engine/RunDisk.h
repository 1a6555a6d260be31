// The worker that measures one drive: sequential write, random write (optional), sequential
// read, random read (optional) on its own work file, timed with the millisecond tick count.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/bench_messages.h"
#include "engine/bench_result.h"
#include "engine/run_details.h"
#include "engine/write_pattern.h"
#include "engine/worker_progress.h"
#include "system/file_io.h"
#include "system/thread.h"
#include "system/window_messages.h"

namespace engine {

class TRunDisk : public sys::TThread {
 public:
  TRunDisk(bool CreateSuspended, const char* FileName, std::int32_t BlockSize,
           std::int32_t Count, sys::HWND NotifyWnd, std::int32_t Number, char Drive,
           bool Random, std::shared_ptr<const IncompressiblePattern> Pattern = nullptr);

  // Written only by the worker's thread; readable by the window once WM_BENCHEND arrives.
  const TBenchResult& Result() const { return FResult; }
  const RunDetails& Details() const { return FDetails; }
  // The file the worker's first open reached, none when that open failed; readable once the
  // worker's last message arrives. The window removes this very file and no other.
  const std::optional<sys::FileIdentity>& WorkFileIdentity() const { return FWorkFile; }
  const char* FileName() const { return FFileName.get(); }
  std::int32_t Number() const { return FNumber; }

  // Phase and transfers so far, polled by the run's owner, which may also ask the worker to stop.
  WorkerProgress& Progress() { return FProgress; }
  const WorkerProgress& Progress() const { return FProgress; }

 protected:
  void Execute() override;

 private:
  // The measurement itself, step by step. Returns the end message to send: the report, or that
  // there was no buffer to measure with. A stop asked for ends it by an exception, which Execute
  // answers as the one stop exit.
  sys::UINT Measure();
  // Keeps what the first open reached: the file's identity and how it was opened.
  void NoteWorkFile(sys::HANDLE file);

  std::unique_ptr<char[]> FFileName;
  std::int32_t FBlockSize;
  std::int32_t FCount;
  sys::HWND FNotifyWnd;
  std::int32_t FNumber;
  bool FRandom;
  // The run's pattern, shared read-only with the run's other workers; let go once copied.
  std::shared_ptr<const IncompressiblePattern> FPattern;
  TBenchResult FResult;
  RunDetails FDetails;
  std::optional<sys::FileIdentity> FWorkFile;
  WorkerProgress FProgress;
};

}  // namespace engine
