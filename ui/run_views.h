// Where the views of the main window's run and deep-queue session are registered with them: the
// program's start-up (app/startup.cpp) calls these, and so do tests that build a window of their
// own, so that both see the run the same way.
#pragma once

#include <functional>
#include <utility>

class TfrmMain;

namespace ui {

class RunHistory;

// Keeps views registered while it lives; removes them as it goes (or as another is assigned).
class ViewRegistration {
 public:
  ViewRegistration() = default;
  explicit ViewRegistration(std::function<void()> remove) : remove_(std::move(remove)) {}
  ~ViewRegistration() { Remove(); }
  ViewRegistration(ViewRegistration&& other) noexcept : remove_(std::exchange(other.remove_, {})) {}
  ViewRegistration& operator=(ViewRegistration&& other) noexcept;
  ViewRegistration(const ViewRegistration&) = delete;
  ViewRegistration& operator=(const ViewRegistration&) = delete;

 private:
  void Remove() noexcept;
  std::function<void()> remove_;
};

// The window's own views: its result list (the window itself) first, then its status strip, for
// the run and the deep-queue session. The window must outlive the registration.
[[nodiscard]] ViewRegistration ConnectViews(TfrmMain& window);

// The history's recorder: every row that reports and every deep-queue session that ends is
// recorded. Register it after ConnectViews: it writes its tooltips into the list's lines of a
// report. The window and the history must outlive the registration.
[[nodiscard]] ViewRegistration ConnectHistory(TfrmMain& window, RunHistory& history);

}  // namespace ui
