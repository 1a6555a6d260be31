// A main window on a drive table of one temporary folder, drive c, which is also the current
// folder, so every row's drive picker starts on c. On destruction it waits for every worker to
// end before the window and the folder go.
#pragma once

#include <QtTest>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "connected_views.h"
#include "toolkit/form.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/mainform.h"

namespace testing_support {

class MainWindowSetup {
 public:
  static constexpr int kRunTimeoutMs = 120000;

  MainWindowSetup()
      : table_(std::map<char, std::string>{{'c', drive_.str()}}),
        previousDirectory_(std::filesystem::current_path()) {
    std::filesystem::current_path(drive_.path());
    form_ = ConnectedWindow::Create();
    form_->show();
    static_cast<void>(QTest::qWaitForWindowExposed(form_.get()));
  }
  ~MainWindowSetup() {
    static_cast<void>(
        QTest::qWaitFor([this] { return form_->Run().Outstanding() == 0; }, kRunTimeoutMs));
    form_.reset();
    std::filesystem::current_path(previousDirectory_);
  }
  MainWindowSetup(const MainWindowSetup&) = delete;
  MainWindowSetup& operator=(const MainWindowSetup&) = delete;

  // The window closed (its workers ended) and a new one made on the same drive, as a program
  // started again would: a new run owner that knows nothing of the earlier runs.
  void Reopen() {
    static_cast<void>(
        QTest::qWaitFor([this] { return form_->Run().Outstanding() == 0; }, kRunTimeoutMs));
    form_.reset();
    form_ = ConnectedWindow::Create();
    form_->show();
    static_cast<void>(QTest::qWaitForWindowExposed(form_.get()));
  }

  TfrmMain& form() { return *form_; }
  const TempDir& drive() const { return drive_; }

  // Why rows whose work files take `bytes` in all cannot start on the drive without the window
  // first asking whether to start anyway, which no one answers in a test; empty when they can.
  std::string WhyNoRoomFor(std::uintmax_t bytes) const {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(drive_.path(), error);
    if (error || space.available >= bytes) return {};
    return "the rows' work files need " + std::to_string(bytes >> 20) + " MiB and " +
           drive_.str() + " has " + std::to_string(space.available >> 20) + " MiB free";
  }

 private:
  TempDir drive_;
  ScopedDriveTable table_;
  std::filesystem::path previousDirectory_;
  ConnectedWindow form_;
};

}  // namespace testing_support
