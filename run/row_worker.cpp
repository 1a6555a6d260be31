/*
 * Adapts the engine's drive-measuring worker to the RowWorker interface the run's owner uses, with
 * MakeDriveWorker as the factory that builds it. Every call is handed straight to the one wrapped
 * engine::TRunDisk, which does the measuring and sends the end messages itself.
 */
#include "run/row_worker.h"

#include <utility>

#include "engine/RunDisk.h"
#include "engine/bench_messages.h"

namespace run {
namespace {

class DriveWorker final : public RowWorker {
 public:
  // The wrapped worker is built from the order's path, block size, count, row number, drive and
  // access kind, and shares the one write pattern.
  DriveWorker(const WorkOrder& order, sys::HWND notify,
              std::shared_ptr<const engine::IncompressiblePattern> pattern)
      : worker_(true, order.path.c_str(), order.blockSize, order.count, notify, order.number,
                order.drive, order.random, std::move(pattern)) {}

  void Resume() override { worker_.Resume(); }
  bool Finished() const override { return worker_.Finished(); }
  const engine::TBenchResult& Result() const override { return worker_.Result(); }
  const engine::RunDetails& Details() const override { return worker_.Details(); }
  const std::optional<sys::FileIdentity>& WorkFileIdentity() const override {
    return worker_.WorkFileIdentity();
  }
  const char* FileName() const override { return worker_.FileName(); }
  engine::WorkerProgress& Progress() override { return worker_.Progress(); }
  // Derived from the wrapped worker, so it matches what that worker puts in its end messages'
  // second parameter.
  sys::LPARAM Sender() const override { return engine::SenderOf(&worker_); }

 private:
  engine::TRunDisk worker_;
};

}  // namespace

std::unique_ptr<RowWorker> MakeDriveWorker(
    const WorkOrder& order, sys::HWND notify,
    std::shared_ptr<const engine::IncompressiblePattern> pattern) {
  return std::make_unique<DriveWorker>(order, notify, std::move(pattern));
}

}  // namespace run
