// A main window on a measuring core of its own, and a run history, with their views registered
// with the core as the program's start-up registers them (ui/run_views.h), for tests that build
// their own. Each is held like a unique_ptr, its registration going before it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/measuring_core.h"
#include "drives/zfs_module.h"
#include "history/run_recorder.h"
#include "toolkit/form.h"
#include "toolkit/qt_message_queue.h"
#include "toolkit/qt_ticker.h"
#include "ui/mainform.h"
#include "ui/run_history.h"
#include "ui/run_views.h"

namespace testing_support {

class ConnectedWindow {
 public:
  ConnectedWindow() = default;
  static ConnectedWindow Create() {
    ConnectedWindow window;
    window.measuring_ = std::make_unique<Measuring>();
    window.form_ = toolkit::CreateForm<TfrmMain>(window.measuring_->core);
    window.views_ = ui::ConnectViews(*window.form_);
    return window;
  }

  ConnectedWindow(ConnectedWindow&&) = default;
  ConnectedWindow& operator=(ConnectedWindow&& other) noexcept {
    if (this != &other) {
      reset();
      measuring_ = std::move(other.measuring_);
      form_ = std::move(other.form_);
      views_ = std::move(other.views_);
    }
    return *this;
  }
  ~ConnectedWindow() { reset(); }

  // The views go before the window, and the window before its core.
  void reset() {
    views_.clear();
    form_.reset();
    measuring_.reset();
  }
  TfrmMain* get() const { return form_.get(); }
  TfrmMain* operator->() const { return form_.get(); }
  TfrmMain& operator*() const { return *form_; }
  explicit operator bool() const { return form_ != nullptr; }

 private:
  // The core on the GUI thread, as the program's start-up builds it.
  struct Measuring {
    toolkit::QtMessageQueue queue;
    core::MeasuringCore core{queue, [] { return std::make_unique<toolkit::QtTicker>(); }};
  };
  std::unique_ptr<Measuring> measuring_;
  std::unique_ptr<TfrmMain> form_;
  ui::ViewRegistration views_;
};

class ConnectedHistory {
 public:
  ConnectedHistory() = default;
  // The window must outlive it.
  static ConnectedHistory Create(TfrmMain& window, std::string path,
                                 history::Provenance provenance) {
    ConnectedHistory made;
    history::RunRecorder& recorder = window.Core().KeepHistory(
        {std::move(path), std::move(provenance), drives::ZfsModuleVersion("/sys"), {}});
    made.history_ = std::make_unique<ui::RunHistory>(window, recorder);
    return made;
  }

  ConnectedHistory(ConnectedHistory&&) = default;
  ConnectedHistory& operator=(ConnectedHistory&& other) noexcept {
    if (this != &other) {
      reset();
      history_ = std::move(other.history_);
    }
    return *this;
  }
  ~ConnectedHistory() { reset(); }

  void reset() { history_.reset(); }
  ui::RunHistory* get() const { return history_.get(); }
  ui::RunHistory* operator->() const { return history_.get(); }
  ui::RunHistory& operator*() const { return *history_; }

 private:
  std::unique_ptr<ui::RunHistory> history_;
};

}  // namespace testing_support
