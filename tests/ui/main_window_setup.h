// A main window on a drive table of one temporary folder, drive c, which is also the current
// folder, so every row's drive picker starts on c. On destruction it waits for every worker to
// end before the window and the folder go.
#pragma once

#include <QtTest>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "connected_views.h"
#include "toolkit/form.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "ui/mainform.h"

namespace testing_support {

class MainWindowSetup {
 public:
  // How long a test waits for a run or a history read off the GUI thread: QTRY's 5 s is too short
  // for a few hundred records under AddressSanitizer on a busy machine.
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
        QTest::qWaitFor([this] { return form_->Core().Owner().Outstanding() == 0; }, kRunTimeoutMs));
    form_.reset();
    std::filesystem::current_path(previousDirectory_);
  }
  MainWindowSetup(const MainWindowSetup&) = delete;
  MainWindowSetup& operator=(const MainWindowSetup&) = delete;

  // The window closed (its workers ended) and a new one made on the same drive, as a program
  // started again would: a new run owner that knows nothing of the earlier runs.
  void Reopen() {
    static_cast<void>(
        QTest::qWaitFor([this] { return form_->Core().Owner().Outstanding() == 0; }, kRunTimeoutMs));
    form_.reset();
    form_ = ConnectedWindow::Create();
    form_->show();
    static_cast<void>(QTest::qWaitForWindowExposed(form_.get()));
  }

  TfrmMain& form() { return *form_; }
  const TempDir& drive() const { return drive_; }

 private:
  TempDir drive_;
  ScopedDriveTable table_;
  std::filesystem::path previousDirectory_;
  ConnectedWindow form_;
};

}  // namespace testing_support
