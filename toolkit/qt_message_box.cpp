#include "toolkit/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace toolkit {
namespace {

std::mutex g_answerMutex;
QtMessageBox::Answer g_answer;  // guarded by g_answerMutex

QtMessageBox::Answer AnswerForTesting() {
  std::lock_guard lock(g_answerMutex);
  return g_answer;
}

QMessageBox::Icon IconOf(sys::UINT flags) {
  switch (flags & 0xF0) {
    case sys::MB_ICONSTOP:
      return QMessageBox::Critical;
    case sys::MB_ICONQUESTION:
      return QMessageBox::Question;
    case sys::MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case sys::MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

bool AsksYesOrNo(sys::UINT flags) { return (flags & 0x0F) == sys::MB_YESNO; }

QMessageBox* NewBox(const QtMessageBox::Request& request) {
  // The application's window owns the box, so it stays above it.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = QApplication::activeWindow();
  const bool question = AsksYesOrNo(request.flags);
  auto* box = new QMessageBox(IconOf(request.flags), QString::fromUtf8(request.caption),
                              QString::fromUtf8(request.text),
                              question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                              owner);
  // A question is answered "No" by Enter or Escape alone: nothing starts by accident.
  if (question) {
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
  }
  box->setTextFormat(Qt::PlainText);
  return box;
}

int ButtonOf(int result) {
  switch (result) {
    case QMessageBox::Yes: return sys::IDYES;
    case QMessageBox::No: return sys::IDNO;
    default: return sys::IDOK;
  }
}

// The answer a waiting thread gets. Whatever becomes of the box (closed, or destroyed with its
// owner, or never shown because the GUI thread ended first), the waiter is released exactly once.
class PendingAnswer {
 public:
  std::future<int> Future() { return promise_.get_future(); }
  void Set(int button) {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    promise_.set_value(button);
  }
  ~PendingAnswer() { Set(sys::IDOK); }

 private:
  std::mutex mutex_;
  bool set_ = false;
  std::promise<int> promise_;
};

void OpenModeless(const QtMessageBox::Request& request,
                  const std::shared_ptr<PendingAnswer>& pending) {
  if (QtMessageBox::Answer answer = AnswerForTesting()) {
    if (const int button = answer(request); button != 0) {
      pending->Set(button);
      return;
    }
  }
  QMessageBox* box = NewBox(request);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  // The connection holds the answer; deleting the box drops it, which also releases the waiter.
  QObject::connect(box, &QDialog::finished, box,
                   [pending](int result) { pending->Set(ButtonOf(result)); });
  box->show();
}

}  // namespace

int QtMessageBox::Show(const std::string& text, const std::string& caption, sys::UINT flags) {
  Request request{text, caption, flags};
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return sys::IDOK;
  if (QThread::currentThread() == app->thread()) {
    if (Answer answer = AnswerForTesting()) {
      if (const int button = answer(request); button != 0) return button;
    }
    // Guarded: the box goes with its owner if that is destroyed while the box is open.
    QPointer<QMessageBox> box = NewBox(request);
    const int result = box->exec();
    const bool question = AsksYesOrNo(request.flags);
    delete box;
    if (question) return ButtonOf(result) == sys::IDYES ? sys::IDYES : sys::IDNO;
    return sys::IDOK;
  }
  auto pending = std::make_shared<PendingAnswer>();
  std::future<int> answer = pending->Future();
  QMetaObject::invokeMethod(
      app,
      [request = std::move(request), pending = std::move(pending)] {
        OpenModeless(request, pending);
      },
      Qt::QueuedConnection);
  return answer.get();
}

void QtMessageBox::SetAnswerForTesting(Answer answer) {
  std::lock_guard lock(g_answerMutex);
  g_answer = std::move(answer);
}

}  // namespace toolkit
