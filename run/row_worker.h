// A row's worker as the run's owner sees it: started suspended, resumed once, it measures on a
// thread of its own and ends by sending one of the end messages (engine/bench_messages.h) to the
// owner's mailbox with its own Sender(). The real one measures a drive (engine::TRunDisk);
// tests script others. Made by the owner's worker factory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/bench_result.h"
#include "engine/run_details.h"
#include "engine/worker_progress.h"
#include "engine/write_pattern.h"
#include "run/work_order.h"
#include "system/file_io.h"
#include "system/window_messages.h"

namespace run {

class RowWorker {
 public:
  virtual ~RowWorker() = default;

  // Starts its thread; later calls do nothing.
  virtual void Resume() = 0;
  // Its thread has ended.
  virtual bool Finished() const = 0;
  // Readable once its end message arrives.
  virtual const engine::TBenchResult& Result() const = 0;
  virtual const engine::RunDetails& Details() const = 0;
  // The file its first open reached; none when it made none.
  virtual const std::optional<sys::FileIdentity>& WorkFileIdentity() const = 0;
  virtual const char* FileName() const = 0;
  // Phase and transfers so far; the owner may ask it to stop here.
  virtual engine::WorkerProgress& Progress() = 0;
  // The second parameter of its end messages.
  virtual sys::LPARAM Sender() const = 0;
};

// Makes a suspended worker for a row's order, reporting to `notify`, writing from `pattern`;
// throws std::system_error when the system refuses it a thread.
using WorkerFactory = std::function<std::unique_ptr<RowWorker>(
    const WorkOrder& order, sys::HWND notify,
    std::shared_ptr<const engine::IncompressiblePattern> pattern)>;

// The real worker, measuring the order's drive.
std::unique_ptr<RowWorker> MakeDriveWorker(
    const WorkOrder& order, sys::HWND notify,
    std::shared_ptr<const engine::IncompressiblePattern> pattern);

}  // namespace run
