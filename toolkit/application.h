// The application object: start-up, the message loop, the title, the standard exception
// display, the user's decimal separator and the application-wide cursor. When the environment
// asks for it (KORVALO_REPORT_SHOWN_FD, see shown_report.h), it tells a waiting process when the
// first window is on screen.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "toolkit/qt_message_box.h"
#include "toolkit/shown_report.h"

namespace toolkit {

enum class Cursor { Default, HourGlass };

class Application : public QApplication {
  Q_OBJECT

 public:
  // Drop-down lists are told to screen readers by their names (AccessibleList).
  Application(int& argc, char** argv);
  ~Application() override;

  // The running application object, or nullptr when there is none of this class.
  static Application* Instance();

  // Installs the Qt message box as the application message box and reads the locale.
  void Initialize();
  // Shows the toolkit's own texts (the file dialog's labels and buttons, the edit fields' context
  // menus) in the given language, e.g. "ja", when its translation is installed; false when not,
  // and the toolkit's English is used. The language also becomes the default locale, in which
  // the toolkit words what it describes (file kinds, sizes); the user's decimal separator is
  // read from the environment and stays.
  bool UseToolkitLanguage(const QString& language);
  // Starts the threads the toolkit's painter shares large fills among, and keeps them for good.
  // The painter waits for them without a deadline; made on demand, one the system refuses later
  // (a process or address-space limit) would stop the window painting for ever.
  void KeepPaintingThreads();
  // Runs the message loop until Terminate() or the last window closes.
  int Run();
  void Terminate();

  // The caption of error boxes and the program's name on the desktop.
  const QString& Title() const { return title_; }
  void SetTitle(const QString& title);

  // The standard exception display: a box with the message (with "." appended unless its last
  // character is "." or one ordered before it), the title as caption, OK and the stop icon.
  void ShowException(const std::exception& error) const;
  // What the error box says of `error`: its message, or for a thread or memory the system would
  // not give (whose message is the library's English), the same in Japanese.
  static std::string MessageOf(const std::exception& error);
  void ShowException(const std::string& message) const;
  // The message text the display shows.
  static std::string ExceptionText(const std::string& message);

  // The user's decimal separator: one character, '.' when the setting is longer, not ASCII or
  // unreadable. Read at start-up and again when the locale changes.
  char DecimalSeparator() const { return decimalSeparator_; }

  // The cursor of every window of the application.
  void SetScreenCursor(Cursor cursor);
  // Reads the busy cursor from the desktop's cursor theme now (an animation of many images), so
  // that pressing start does not wait for it. For when the window is on screen and idle.
  void LoadBusyCursor();
  Cursor ScreenCursor() const { return cursor_; }

  // Catches what an event handler throws, shows it with ShowException and goes on. A backstop:
  // handlers connected to signals are wrapped with Guarded.
  bool notify(QObject* receiver, QEvent* event) override;

 protected:
  bool event(QEvent* event) override;

 private:
  void ReadLocale();

  QString title_;
  char decimalSeparator_ = '.';
  Cursor cursor_ = Cursor::Default;
  QtMessageBox messageBox_;
  QTranslator toolkitTexts_;
  std::unique_ptr<ShownReport> shownReport_;
};

// Shows the exception being handled with the standard exception display; call it only inside
// a catch block.
void ShowCurrentException();

// Wraps an event handler connected to a signal: what it throws is shown by the standard
// exception display before it can unwind through the toolkit's own frames, which are built
// without exception cleanup.
template <class Handler>
auto Guarded(Handler handler) {
  return [handler = std::move(handler)] {
    try {
      handler();
    } catch (...) {
      ShowCurrentException();
    }
  };
}

}  // namespace toolkit
