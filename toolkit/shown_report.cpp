#include "toolkit/shown_report.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace toolkit {

std::unique_ptr<ShownReport> ShownReport::FromEnvironment() {
  const char* value = std::getenv(kEnvironmentVariable);
  if (value == nullptr) return nullptr;
  const std::string_view text(value);
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || fd < 0) {
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags < 0) return nullptr;
  // Programs the application may start must not hold the waiting process's descriptor open.
  ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return std::make_unique<ShownReport>(fd);
}

ShownReport::ShownReport(int fd) : fd_(fd) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

ShownReport::~ShownReport() { Close(); }

bool ShownReport::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the expose event before the window handles it; the window paints while
  // handling it, so the report waits for the next turn of the event loop.
  if (event->type() == QEvent::Expose && !queued_ && fd_ >= 0) {
    const auto* window = qobject_cast<const QWindow*>(watched);
    if (window != nullptr && window->isTopLevel()) {
      queued_ = true;
      QMetaObject::invokeMethod(this, &ShownReport::ReportIfExposed, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

void ShownReport::ReportIfExposed() {
  queued_ = false;
  if (fd_ < 0) return;
  bool exposed = false;
  for (const QWindow* window : QGuiApplication::topLevelWindows()) {
    exposed = exposed || window->isExposed();
  }
  // An expose that hid a window, or one of a window already gone, shows nothing yet.
  if (!exposed) return;

  const char byte = '1';
  // MSG_NOSIGNAL: a reader that has gone away must not end the program with SIGPIPE.
  ssize_t written = 0;
  do {
    written = ::send(fd_, &byte, 1, MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK) written = ::write(fd_, &byte, 1);
  } while (written < 0 && errno == EINTR);
  Close();
}

void ShownReport::Close() {
  if (fd_ < 0) return;
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace toolkit
