// A row's worker that measures nothing and makes no file: once resumed, its thread reports what
// the script says, as a drive's worker reports its measurement, so a window gets its report
// without writing a byte. Given a gate, it reports once the gate opens: a row that measures for as
// long as a test needs. Header-only; a test that includes it links run/.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "engine/bench_messages.h"
#include "engine/phase_plan.h"
#include "run/row_worker.h"

namespace testing_support {

class ScriptedWorker final : public run::RowWorker {
 public:
  // What a row's worker reports, from its order.
  struct Report {
    engine::TBenchResult result;
    engine::RunDetails details;
  };
  using Script = std::function<Report(const run::WorkOrder&)>;

  ScriptedWorker(const run::WorkOrder& order, sys::HWND notify, Report report,
                 const std::atomic<bool>* gate = nullptr)
      : order_(order), notify_(notify), report_(std::move(report)), gate_(gate),
        progress_(engine::PlannedTransfers(order.count, order.random)) {}
  // Its last message has been handled by then: the thread is only returning.
  ~ScriptedWorker() override {
    if (thread_.joinable()) thread_.join();
  }
  ScriptedWorker(const ScriptedWorker&) = delete;
  ScriptedWorker& operator=(const ScriptedWorker&) = delete;

  // The owner's worker factory making scripted workers.
  static run::WorkerFactory Factory(Script script, const std::atomic<bool>* gate = nullptr) {
    return [script = std::move(script), gate](const run::WorkOrder& order, sys::HWND notify,
                                              std::shared_ptr<const engine::IncompressiblePattern>) {
      return std::make_unique<ScriptedWorker>(order, notify, script(order), gate);
    };
  }

  void Resume() override {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
      while (gate_ != nullptr && !gate_->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      sys::SendMessageA(notify_, engine::WM_BENCHEND,
                             static_cast<sys::WPARAM>(order_.number), Sender());
      finished_ = true;
    });
  }
  bool Finished() const override { return finished_; }
  const engine::TBenchResult& Result() const override { return report_.result; }
  const engine::RunDetails& Details() const override { return report_.details; }
  const std::optional<sys::FileIdentity>& WorkFileIdentity() const override {
    return noFile_;
  }
  const char* FileName() const override { return order_.path.c_str(); }
  engine::WorkerProgress& Progress() override { return progress_; }
  sys::LPARAM Sender() const override { return reinterpret_cast<sys::LPARAM>(this); }

 private:
  const run::WorkOrder order_;
  const sys::HWND notify_;
  const Report report_;
  const std::atomic<bool>* const gate_;
  const std::optional<sys::FileIdentity> noFile_;
  engine::WorkerProgress progress_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace testing_support
