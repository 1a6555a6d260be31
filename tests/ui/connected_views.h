// A main window, and a run history, with their views registered with the window's run as the
// program's start-up registers them (ui/run_views.h), for tests that build their own. Each is held
// like a unique_ptr, its registration going before it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "history/run_recorder.h"
#include "toolkit/form.h"
#include "ui/mainform.h"
#include "ui/run_history.h"
#include "ui/run_views.h"

namespace testing_support {

class ConnectedWindow {
 public:
  ConnectedWindow() = default;
  static ConnectedWindow Create() {
    ConnectedWindow window;
    window.form_ = toolkit::CreateForm<TfrmMain>();
    window.views_ = ui::ConnectViews(*window.form_);
    return window;
  }

  ConnectedWindow(ConnectedWindow&&) = default;
  ConnectedWindow& operator=(ConnectedWindow&& other) noexcept {
    if (this != &other) {
      reset();
      form_ = std::move(other.form_);
      views_ = std::move(other.views_);
    }
    return *this;
  }
  ~ConnectedWindow() { reset(); }

  // The views go before the window.
  void reset() {
    views_ = {};
    form_.reset();
  }
  TfrmMain* get() const { return form_.get(); }
  TfrmMain* operator->() const { return form_.get(); }
  TfrmMain& operator*() const { return *form_; }
  explicit operator bool() const { return form_ != nullptr; }

 private:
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
    made.history_ =
        std::make_unique<ui::RunHistory>(window, std::move(path), std::move(provenance));
    made.recorded_ = ui::ConnectHistory(window, *made.history_);
    return made;
  }

  ConnectedHistory(ConnectedHistory&&) = default;
  ConnectedHistory& operator=(ConnectedHistory&& other) noexcept {
    if (this != &other) {
      reset();
      history_ = std::move(other.history_);
      recorded_ = std::move(other.recorded_);
    }
    return *this;
  }
  ~ConnectedHistory() { reset(); }

  // The registration goes before the history.
  void reset() {
    recorded_ = {};
    history_.reset();
  }
  ui::RunHistory* get() const { return history_.get(); }
  ui::RunHistory* operator->() const { return history_.get(); }
  ui::RunHistory& operator*() const { return *history_; }

 private:
  std::unique_ptr<ui::RunHistory> history_;
  ui::ViewRegistration recorded_;
};

}  // namespace testing_support
