// Answers the application's message boxes without showing them, recording each one, for as long
// as it lives. The answers are given on the GUI thread, where real boxes would be shown.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "system/message_box.h"
#include "toolkit/qt_message_box.h"

namespace testing_support {

class AnsweredBoxes {
 public:
  struct Shown {
    platform::QtMessageBox::Request request;
    std::thread::id thread;
  };

  // answer: the button every question box is answered with (IDYES or IDNO); other boxes get OK.
  explicit AnsweredBoxes(int answer = platform::IDNO) {
    platform::QtMessageBox::SetAnswerForTesting(
        [this, answer](const platform::QtMessageBox::Request& request) {
          std::lock_guard lock(mutex_);
          shown_.push_back({request, std::this_thread::get_id()});
          return (request.flags & 0x0F) == platform::MB_YESNO ? answer : platform::IDOK;
        });
  }
  ~AnsweredBoxes() { platform::QtMessageBox::SetAnswerForTesting(nullptr); }
  AnsweredBoxes(const AnsweredBoxes&) = delete;
  AnsweredBoxes& operator=(const AnsweredBoxes&) = delete;

  std::vector<Shown> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

}  // namespace testing_support
