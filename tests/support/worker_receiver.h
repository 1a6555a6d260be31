// Stands in for the main window in tests of the worker: starts workers as the window does and
// receives their last messages on the test thread, noting what it could observe at that moment.
// Header-only; a test that includes it links the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunDisk.h"
#include "system/file_io.h"
#include "system/simple_message_loop.h"
#include "system/window_messages.h"

namespace testing_support {

class WorkerReceiver final : public sys::MessageHandler {
 public:
  struct Report {
    sys::UINT message;
    sys::WPARAM number;
    engine::TBenchResult result;
    engine::RunDetails details;
    bool fileClosed;     // the work file could be opened exclusively during the send
    bool workerWaiting;  // the worker's thread had not finished
  };
  // Called during the send, while the worker waits, after the report has been noted.
  using OnMessage = std::function<void(sys::UINT message, const engine::TRunDisk& worker)>;

  WorkerReceiver() = default;
  explicit WorkerReceiver(OnMessage onMessage) : onMessage_(std::move(onMessage)) {}

  sys::HWND handle() const { return registration_.handle(); }

  // Makes a worker for row `number` as the window does, constructed suspended; Resume() starts it.
  engine::TRunDisk& Make(const std::string& path, std::int32_t blockSize, std::int32_t count,
                         std::int32_t number, char drive, bool random) {
    auto worker = std::make_unique<engine::TRunDisk>(true, path.c_str(), blockSize, count,
                                                     handle(), number, drive, random);
    engine::TRunDisk& ref = *worker;
    workers_[number] = std::move(worker);
    return ref;
  }
  // Makes and starts a worker.
  engine::TRunDisk& Start(const std::string& path, std::int32_t blockSize, std::int32_t count,
                          std::int32_t number, char drive, bool random) {
    engine::TRunDisk& worker = Make(path, blockSize, count, number, drive, random);
    worker.Resume();
    return worker;
  }

  bool WaitForReports(std::size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    return loop_.PumpUntil([&] { return reports_.size() >= n; }, limit);
  }
  const std::vector<Report>& reports() const { return reports_; }

  sys::LRESULT WndProc(sys::UINT message, sys::WPARAM wParam,
                            sys::LPARAM) override {
    const engine::TRunDisk& worker = *workers_.at(static_cast<std::int32_t>(wParam));
    bool closed = false;
    if (sys::HANDLE file = sys::CreateFileA(worker.FileName(), sys::GENERIC_READ,
                                                      0, nullptr, sys::OPEN_EXISTING, 0,
                                                      nullptr)) {
      closed = true;
      sys::CloseHandle(file);
    }
    reports_.push_back(
        {message, wParam, worker.Result(), worker.Details(), closed, !worker.Finished()});
    if (onMessage_) onMessage_(message, worker);
    return 0;
  }

 private:
  OnMessage onMessage_;
  sys::SimpleMessageLoop loop_;
  sys::WindowRegistration registration_{*this, loop_};
  std::map<std::int32_t, std::unique_ptr<engine::TRunDisk>> workers_;
  std::vector<Report> reports_;
};

}  // namespace testing_support
