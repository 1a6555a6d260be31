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
    toolkit::QtMessageBox::Request request;
    std::thread::id thread;
  };

  // Which boxes are answered: every one, or only the questions (the others are shown for real).
  enum class Answering { All, QuestionsOnly };

  // answer: the button every question box is answered with (IDYES or IDNO); other boxes get OK.
  explicit AnsweredBoxes(int answer = sys::IDNO, Answering answering = Answering::All) {
    toolkit::QtMessageBox::SetAnswerForTesting(
        [this, answer, answering](const toolkit::QtMessageBox::Request& request) {
          const bool question = (request.flags & 0x0F) == sys::MB_YESNO;
          if (!question && answering == Answering::QuestionsOnly) return 0;
          std::lock_guard lock(mutex_);
          shown_.push_back({request, std::this_thread::get_id()});
          return question ? answer : sys::IDOK;
        });
  }
  ~AnsweredBoxes() { toolkit::QtMessageBox::SetAnswerForTesting(nullptr); }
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
