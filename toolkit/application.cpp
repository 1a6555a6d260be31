#include "toolkit/application.h"

#include <QCursor>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <QWindow>

#include "system/message_box.h"
#include "wording/system_failure.h"
#include "toolkit/accessible_list.h"
#include "toolkit/literal_text.h"

namespace toolkit {
namespace {

// The locale the user chose for numbers, as the C library would take it from the environment.
// Read here rather than from the C library, whose locale Qt has already set for the process.
QLocale NumericLocale() {
  for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) return QLocale(value);
  }
  return QLocale::c();
}

}  // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), shownReport_(ShownReport::FromEnvironment()) {
  InstallAccessibleLists();
  ReadLocale();
}

Application::~Application() { sys::SetMessageBoxProvider(nullptr); }

Application* Application::Instance() {
  return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::Initialize() {
  sys::SetMessageBoxProvider(&messageBox_);
  ReadLocale();
}

bool Application::UseToolkitLanguage(const QString& language) {
  removeTranslator(&toolkitTexts_);
  if (!toolkitTexts_.load(QStringLiteral("qtbase_") + language,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return false;
  }
  QLocale::setDefault(QLocale(language));
  return installTranslator(&toolkitTexts_);
}

void Application::KeepPaintingThreads() {
  // The raster painter's pool is the global one. A few threads paint a window well enough; each
  // kept thread holds its stack.
  constexpr int kPaintingThreads = 4;
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setExpiryTimeout(-1);
  pool->setMaxThreadCount(std::clamp(pool->maxThreadCount(), 1, kPaintingThreads));
  // Each task holds its thread until all are handed out, so each gets a thread of its own: the
  // pool makes the thread as it hands the task out, so the GUI thread need not wait for any of
  // them to run.
  const int wanted = pool->maxThreadCount();
  const auto go = std::make_shared<QSemaphore>();
  int started = 0;
  while (started < wanted && pool->tryStart([go] { go->acquire(); })) ++started;
  go->release(started);
}

int Application::Run() { return exec(); }

void Application::Terminate() { quit(); }

void Application::SetTitle(const QString& title) {
  title_ = title;
  setApplicationName(title);
}

std::string Application::ExceptionText(const std::string& message) {
  if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
  return message + '.';
}

std::string Application::MessageOf(const std::exception& error) {
  // The library's words for a thread or memory the system would not give are English; a person
  // reads them in Japanese.
  if (const auto* system = dynamic_cast<const std::system_error*>(&error);
      system != nullptr && (system->code().category() == std::generic_category() ||
                            system->code().category() == std::system_category())) {
    return wording::SystemFailureText(system->code().value());
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return wording::OutOfMemoryText();
  return error.what();
}

void Application::ShowException(const std::exception& error) const {
  ShowException(MessageOf(error));
}

void Application::ShowException(const std::string& message) const {
  sys::ApplicationMessageBox(ExceptionText(message), title_.toStdString(), sys::MB_OK | sys::MB_ICONSTOP);
}

void Application::SetScreenCursor(Cursor cursor) {
  cursor_ = cursor;
  // At most one override of ours is in force, so a single restore ends it.
  if (cursor == Cursor::HourGlass) {
    if (overrideCursor() == nullptr) {
      setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
      changeOverrideCursor(QCursor(Qt::WaitCursor));
    }
  } else {
    while (overrideCursor() != nullptr) restoreOverrideCursor();
  }
}

void Application::LoadBusyCursor() {
  // The platform keeps each cursor it has made; a window never shown asks for this one.
  QWindow probe;
  probe.create();
  probe.setCursor(QCursor(Qt::WaitCursor));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    ShowMessageBoxAsWritten(receiver, *event);
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
  }
  return false;
}

bool Application::event(QEvent* event) {
  if (event->type() == QEvent::LocaleChange) ReadLocale();
  return QApplication::event(event);
}

void Application::ReadLocale() {
  const QString point = NumericLocale().decimalPoint();
  decimalSeparator_ = point.size() == 1 && point.at(0).unicode() < 0x80
                          ? static_cast<char>(point.at(0).unicode())
                          : '.';
}

void ShowCurrentException() {
  // Showing needs memory too: where even that has run out (the exception being a bad_alloc,
  // say), nothing can be shown, and the program goes on rather than ending here.
  try {
    std::string message = wording::UnknownFailureText();
    try {
      throw;
    } catch (const std::exception& error) {
      message = Application::MessageOf(error);
    } catch (...) {
    }
    if (const Application* app = Application::Instance()) {
      app->ShowException(message);
    } else {
      sys::ApplicationMessageBox(Application::ExceptionText(message), "", sys::MB_OK | sys::MB_ICONSTOP);
    }
  } catch (...) {
  }
}

}  // namespace toolkit
