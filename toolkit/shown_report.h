// An opt-in signal to a waiting process that the program's first window is on screen, so a
// start-up measurement can stop its clock there instead of guessing.
//
// Off unless the environment variable KORVALO_REPORT_SHOWN_FD names an open file descriptor (a
// decimal number), which the starting process passed down; a connected stream socket is best.
// Once the first top-level window has been exposed and has painted, one byte ('1') is written
// to it and the descriptor is closed; nothing else changes, and the program goes on running.
#pragma once

#include <QObject>
#include <memory>

class QEvent;

namespace toolkit {

class ShownReport final : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kEnvironmentVariable = "KORVALO_REPORT_SHOWN_FD";

  // The report the environment asks for, watching the running application's events; nullptr
  // when the variable is unset, not a plain decimal number, or not an open descriptor.
  static std::unique_ptr<ShownReport> FromEnvironment();

  // Takes over `fd` and watches the running application's events. Create it on the GUI thread.
  explicit ShownReport(int fd);
  ~ShownReport() override;
  ShownReport(const ShownReport&) = delete;
  ShownReport& operator=(const ShownReport&) = delete;

  // Whether the byte has been written (or the attempt made) and the descriptor closed.
  bool Reported() const { return fd_ < 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReportIfExposed();
  void Close();

  int fd_;
  bool queued_ = false;
};

}  // namespace toolkit
