// The worker that measures one drive: sequential write, random write (optional), sequential
// read, random read (optional) on its own work file, timed with the millisecond tick count.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/bench_messages.h"
#include "engine/bench_result.h"
#include "platform/thread.h"
#include "platform/window_messages.h"

namespace engine {

class TRunDisk : public platform::TThread {
 public:
  TRunDisk(bool CreateSuspended, const char* FileName, std::int32_t BlockSize,
           std::int32_t Count, platform::HWND NotifyWnd, std::int32_t Number, char Drive,
           bool Random);

  // Written only by the worker's thread; readable by the window once WM_BENCHEND arrives.
  const TBenchResult& Result() const { return FResult; }
  const char* FileName() const { return FFileName.get(); }
  std::int32_t Number() const { return FNumber; }

 protected:
  void Execute() override;

 private:
  std::unique_ptr<char[]> FFileName;
  std::int32_t FBlockSize;
  std::int32_t FCount;
  platform::HWND FNotifyWnd;
  std::int32_t FNumber;
  bool FRandom;
  TBenchResult FResult;
};

}  // namespace engine
