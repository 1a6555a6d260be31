// The Qt platform services: messages into a form from other threads, the creation event, the
// standard exception display, the message box on and off the GUI thread, the decimal separator,
// the screen cursor, the window font and the drive combo box.
#include <QAbstractButton>
#include <QDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <new>
#include <system_error>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/answered_boxes.h"
#include "support/application_test_main.h"
#include "drives/drive_table.h"
#include "system/message_box.h"
#include "toolkit/application.h"
#include "toolkit/drive_combo_box.h"
#include "toolkit/drive_icons.h"
#include "toolkit/font_setup.h"
#include "toolkit/form.h"
#include "toolkit/qt_message_box.h"
#include "support/scoped_locale_environment.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

namespace fs = std::filesystem;
using sys::LPARAM;
using sys::LRESULT;
using sys::UINT;
using sys::WPARAM;
using testing_support::AnsweredBoxes;
using testing_support::ScopedLocaleEnvironment;

// A message number in the application range that RecordingForm answers itself; the data also uses
// WM_APP + 8, which it does not.
constexpr UINT kOwnMessage = sys::WM_APP + 7;

// A form that handles one message of its own and passes the others to the default handling.
class RecordingForm final : public toolkit::TForm {
 public:
  // One received message, with the thread it was handled on, so tests can check that a worker's
  // send was served on the GUI thread.
  struct Call {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
  };

  // Creates a child widget in the constructor body, so FormCreate finds it set only if it runs
  // after construction has finished. The widget is parented to the form, so Qt deletes it with the
  // form.
  RecordingForm() { marker_ = new QWidget(this); }

  // Every message is recorded before anything else and the onMessage hook runs next, so a throwing
  // hook still leaves the call in calls and escapes WndProc before any result is computed.
  LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    calls.push_back({message, wParam, lParam, std::this_thread::get_id()});
    if (onMessage) onMessage();
    // For wParam 20 and lParam 3 this returns 20 * 2 + 3 = 43, the result
    // messagesFromAnotherThread expects.
    if (message == kOwnMessage) return static_cast<LRESULT>(wParam) * 2 + lParam;
    // Any other message goes to the default handling, which the data expects to answer 0.
    return DefaultHandler(message, wParam, lParam);
  }

  std::vector<Call> calls;
  std::function<void()> onMessage;
  int createEvents = 0;
  bool controlsBuiltAtCreate = false;

 protected:
  // Counts its calls and notes whether the constructor's child widget already exists.
  void FormCreate() override {
    ++createEvents;
    controlsBuiltAtCreate = marker_ != nullptr;
  }

 private:
  QWidget* marker_ = nullptr;
};

// Throws from its event handler whatever it is told to.
class ThrowingObject final : public QObject {
 public:
  std::function<void()> thrower;
  // Only a QEvent::User event calls thrower, and a throw leaves before QObject::event runs;
  // thrower must be set before such an event is sent.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) thrower();
    return QObject::event(event);
  }
};

// Returns the first visible message box among the top-level widgets, or nullptr; tests poll it
// with QTRY_* to wait for a worker's box to appear and later to vanish.
QMessageBox* VisibleMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
      return box;
    }
  }
  return nullptr;
}

// Renders an icon at 16 by 16 so two icons can be compared by their pixels.
QImage IconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

}  // namespace

class PlatformQtTest : public QObject {
  Q_OBJECT

 private slots:
  void messagesFromAnotherThread_data();
  void messagesFromAnotherThread();
  void messagesServedInsideModalLoop();
  void throwingMessageHandlerReleasesTheSender();
  void creationEventRunsOnceAfterConstruction();
  void exceptionDisplay_data();
  void exceptionDisplay();
  void exceptionWithoutMessage_data();
  void exceptionWithoutMessage();
  void exceptionFromAClickHandler();
  void boxFromWorkerThreadLeavesWindowsUsable_data();
  void boxFromWorkerThreadLeavesWindowsUsable();
  void boxOnGuiThreadIsModal();
  void answeredBoxFromWorkerRunsOnGuiThread();
  void decimalSeparator_data();
  void decimalSeparator();
  void screenCursor();
  void windowFont();
  void toolkitTextsInJapanese();
  void driveComboItems_data();
  void driveComboItems();
  void driveComboStartsOnCurrentDirectory_data();
  void driveComboStartsOnCurrentDirectory();
};

void PlatformQtTest::messagesFromAnotherThread_data() {
  QTest::addColumn<uint>("message");
  QTest::addColumn<qulonglong>("wParam");
  QTest::addColumn<qlonglong>("lParam");
  QTest::addColumn<qlonglong>("result");
  QTest::newRow("the form's own message")
      << uint(kOwnMessage) << qulonglong(20) << qlonglong(3) << qlonglong(43);
  QTest::newRow("another message: default handling")
      << uint(sys::WM_APP + 8) << qulonglong(20) << qlonglong(3) << qlonglong(0);
}

// A worker's SendMessageA reaches WndProc on the GUI thread with its parameters, and the
// worker gets the handler's result.
void PlatformQtTest::messagesFromAnotherThread() {
  QFETCH(uint, message);
  QFETCH(qulonglong, wParam);
  QFETCH(qlonglong, lParam);
  QFETCH(qlonglong, result);

  auto form = toolkit::CreateForm<RecordingForm>();
  std::atomic<bool> done{false};
  LRESULT answer = -1;
  // SendMessageA blocks the worker until the handler has run on the GUI thread. The test therefore
  // waits with QTRY_VERIFY, which processes events; joining first would leave the message
  // unserved.
  std::thread sender([&] {
    answer = sys::SendMessageA(form->Handle(), message, wParam, lParam);
    done = true;
  });
  QTRY_VERIFY(done.load());
  // Joined only after done, when the worker has nothing left to wait for.
  sender.join();

  QCOMPARE(form->calls.size(), std::size_t{1});
  QCOMPARE(form->calls[0].message, UINT(message));
  QCOMPARE(form->calls[0].wParam, WPARAM(wParam));
  QCOMPARE(form->calls[0].lParam, LPARAM(lParam));
  // The handler must have run on the test's own thread, not the worker's.
  QCOMPARE(form->calls[0].thread, std::this_thread::get_id());
  QCOMPARE(qlonglong(answer), result);
}

// A modal dialog's own loop answers a worker's message: the dialog here closes only from
// inside the handler.
void PlatformQtTest::messagesServedInsideModalLoop() {
  auto form = toolkit::CreateForm<RecordingForm>();
  QDialog dialog(form.get());
  bool dialogOpenDuringMessage = false;
  form->onMessage = [&] {
    dialogOpenDuringMessage = dialog.isVisible();
    dialog.accept();
  };
  std::thread sender;
  // Fired by the dialog's own loop once exec has started, so the message is sent while the dialog
  // is already open and must be served by that nested loop; the handler's accept is what ends
  // exec.
  QTimer::singleShot(0, &dialog, [&] {
    sender = std::thread([&] { sys::SendMessageA(form->Handle(), kOwnMessage, 1, 0); });
  });
  // Its reject makes exec return Rejected, so a lost message fails the comparison instead of
  // hanging the test.
  QTimer::singleShot(60000, &dialog, &QDialog::reject);  // only if the message never came
  QCOMPARE(dialog.exec(), int(QDialog::Accepted));
  // The sender thread is created inside exec, so it can only be joined after exec returns.
  sender.join();
  QVERIFY(dialogOpenDuringMessage);
}

// A report handler that throws (out of memory, say) is shown like any handler's exception, and
// the worker waiting in its send is released instead of waiting for ever.
void PlatformQtTest::throwingMessageHandlerReleasesTheSender() {
  AnsweredBoxes boxes;
  auto form = toolkit::CreateForm<RecordingForm>();
  // The hook throws from inside WndProc while the worker is blocked in its send.
  form->onMessage = [] { throw std::runtime_error("Out of memory"); };
  // Shared with the sender, which outlives the test if the handler leaves it waiting.
  struct Outcome {
    std::atomic<bool> done{false};
    std::atomic<LRESULT> result{-1};
  };
  const auto outcome = std::make_shared<Outcome>();
  // Captures the handle and the shared outcome by value, not the form, so the thread touches
  // nothing the test owns if it has to be left behind.
  std::thread sender([outcome, handle = form->Handle()] {
    outcome->result = sys::SendMessageA(handle, kOwnMessage, 1, 0);
    outcome->done = true;
  });
  // Waits up to 20 s while processing events, which is what lets the message be handled on this
  // thread at all.
  if (!QTest::qWaitFor([&] { return outcome->done.load(); }, 20000)) {
    sender.detach();  // stuck for good: nothing can release it any more
    QFAIL("the sender was left waiting");
  }
  sender.join();
  // A handler that threw gives the sender 0 as its result.
  QCOMPARE(qlonglong(outcome->result.load()), qlonglong(0));
  const auto shown = boxes.shown();
  QCOMPARE(shown.size(), std::size_t{1});
  // The exception's text is shown with a dot added, under the same caption as any exception
  // leaving an event handler.
  QCOMPARE(shown[0].request.text, std::string("Out of memory."));
  QCOMPARE(shown[0].request.caption, std::string("Korvalo"));
}

// CreateForm must call FormCreate exactly once, and only after the constructor body has built its
// child widget.
void PlatformQtTest::creationEventRunsOnceAfterConstruction() {
  auto form = toolkit::CreateForm<RecordingForm>();
  QCOMPARE(form->createEvents, 1);
  QVERIFY(form->controlsBuiltAtCreate);
}

// The rows show the rule for the final dot. The last character is compared with '.': one ordered
// at or before it (',' 0x2C, '!' 0x21, '.' itself) is kept as it is, while one ordered after it
// ('/' 0x2F, a letter, the Japanese full stop) gets a dot appended. An empty message stays empty.
void PlatformQtTest::exceptionDisplay_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("letter: dot appended") << "Disk error"
                                        << "Disk error.";
  QTest::newRow("dot kept") << "Disk error."
                            << "Disk error.";
  QTest::newRow("comma, ordered before the dot") << "a,b,"
                                                 << "a,b,";
  QTest::newRow("exclamation mark, ordered before the dot") << "Stop!"
                                                            << "Stop!";
  QTest::newRow("slash, ordered after the dot") << "c:/"
                                                << "c:/.";
  QTest::newRow("Japanese full stop is no dot") << "失敗しました。"
                                                << "失敗しました。.";
  QTest::newRow("empty message") << ""
                                 << "";
}

// An exception escaping an event handler becomes a box with the title as caption, OK and the
// stop icon, and the program goes on handling events.
void PlatformQtTest::exceptionDisplay() {
  QFETCH(QString, message);
  QFETCH(QString, shown);

  AnsweredBoxes boxes;
  ThrowingObject object;
  object.thrower = [&] { throw std::runtime_error(message.toStdString()); };
  QEvent event(QEvent::User);
  // The test expects sendEvent to report the event as not handled, with the exception turned into
  // the box instead of escaping sendEvent.
  QCOMPARE(QCoreApplication::sendEvent(&object, &event), false);

  const auto recorded = boxes.shown();
  QCOMPARE(recorded.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(recorded[0].request.text), shown);
  QCOMPARE(QString::fromStdString(recorded[0].request.caption), QStringLiteral("Korvalo"));
  // The box has OK and the stop icon.
  QCOMPARE(recorded[0].request.flags, sys::MB_OK | sys::MB_ICONSTOP);

  // A second send with a harmless thrower must still reach the object and must not add a box, so
  // event handling goes on after the failure.
  bool handledAfterwards = false;
  object.thrower = [&] { handledAfterwards = true; };
  QCoreApplication::sendEvent(&object, &event);
  QVERIFY(handledAfterwards);
  QCOMPARE(boxes.shown().size(), std::size_t{1});
}

// thrown picks a case in the test's switch. Each expected text still gets the appended dot,
// because its last character is ordered after '.'.
void PlatformQtTest::exceptionWithoutMessage_data() {
  QTest::addColumn<int>("thrown");
  QTest::addColumn<QString>("shown");
  QTest::newRow("no message at all") << 0 << QString::fromUtf8("不明なエラーが起きました.");
  // The library's own words are English; a person reads them in Japanese.
  QTest::newRow("a thread the system refused (EAGAIN)")
      << 1 << QString::fromUtf8("スレッドを作れませんでした（システムのスレッド数の上限です）.");
  QTest::newRow("memory the system refused") << 2 << QString::fromUtf8("メモリが足りません.");
  // The text carries the error's own number, which for EIO the row expects to be 5.
  QTest::newRow("another system error")
      << 3 << QString::fromUtf8("システムの呼び出しが失敗しました（エラー番号 5）.");
}

// What has no message of its own, or the library's words only, is said in Japanese.
void PlatformQtTest::exceptionWithoutMessage() {
  QFETCH(int, thrown);
  QFETCH(QString, shown);
  AnsweredBoxes boxes;
  ThrowingObject object;
  // Case 1 is a system_error for EAGAIN, 2 a bad_alloc and 3 a system_error for EIO; the default
  // throws the int 42, which is no std::exception and carries no message.
  object.thrower = [thrown] {
    switch (thrown) {
      case 1: throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      case 2: throw std::bad_alloc();
      case 3: throw std::system_error(EIO, std::generic_category());
      default: throw 42;
    }
  };
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&object, &event);
  const auto recorded = boxes.shown();
  QCOMPARE(recorded.size(), std::size_t{1});
  QCOMPARE(QString::fromStdString(recorded[0].request.text), shown);
  QCOMPARE(recorded[0].request.caption, std::string("Korvalo"));
}

// Thrown in a button's click handler, connected as the windows connect theirs; the button is
// usable again afterwards.
void PlatformQtTest::exceptionFromAClickHandler() {
  AnsweredBoxes boxes;
  QPushButton button(QStringLiteral("start"));
  button.resize(80, 30);
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  int clicks = 0;
  // Guarded wraps the lambda the way the windows wrap their slots. Only the first click throws, so
  // the second shows whether the button still works without adding a box.
  connect(&button, &QPushButton::clicked, this, toolkit::Guarded([&] {
    if (++clicks == 1) throw std::runtime_error("Out of memory");
  }));
  QTest::mouseClick(&button, Qt::LeftButton);
  QCOMPARE(boxes.shown().size(), std::size_t{1});
  QCOMPARE(boxes.shown()[0].request.text, std::string("Out of memory."));

  QTest::mouseClick(&button, Qt::LeftButton);
  QCOMPARE(clicks, 2);
  QCOMPARE(boxes.shown().size(), std::size_t{1});
}

// MB_OK alone must give a box without an icon, and adding MB_ICONSTOP gives the critical icon.
void PlatformQtTest::boxFromWorkerThreadLeavesWindowsUsable_data() {
  QTest::addColumn<uint>("flags");
  QTest::addColumn<int>("icon");
  QTest::newRow("0: no icon") << uint(sys::MB_OK) << int(QMessageBox::NoIcon);
  QTest::newRow("stop icon") << uint(sys::MB_OK | sys::MB_ICONSTOP)
                             << int(QMessageBox::Critical);
}

// A worker's box is a real, modeless box on the GUI thread; the worker waits until the user
// presses OK.
void PlatformQtTest::boxFromWorkerThreadLeavesWindowsUsable() {
  QFETCH(uint, flags);
  QFETCH(int, icon);

  std::atomic<bool> returned{false};
  std::atomic<int> answer{0};
  // The worker stays blocked in ApplicationMessageBox until the box is answered, so it is joined
  // only after returned is set.
  std::thread worker([&] {
    answer = sys::ApplicationMessageBox("メモリの確保に失敗しました", "メッセージ", flags);
    returned = true;
  });
  QMessageBox* box = nullptr;
  // QTRY_VERIFY processes events while polling, which gives the GUI thread the chance to build and
  // show the worker's box.
  QTRY_VERIFY((box = VisibleMessageBox()) != nullptr);

  QCOMPARE(box->text(), QString::fromUtf8("メモリの確保に失敗しました"));
  QCOMPARE(box->windowTitle(), QString::fromUtf8("メッセージ"));
  QCOMPARE(int(box->icon()), icon);
  QCOMPARE(box->buttons().size(), qsizetype{1});
  QCOMPARE(box->standardButton(box->buttons().first()), QMessageBox::Ok);
  // Non-modal, with no modal widget active: the program's other windows keep taking input while
  // the worker waits.
  QCOMPARE(box->windowModality(), Qt::NonModal);
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  // The worker must still be waiting, since nothing has pressed OK yet.
  QVERIFY(!returned.load());

  // Pressing the single OK button releases the worker, which must receive IDOK, and the box must
  // then leave the screen.
  box->buttons().first()->click();
  QTRY_VERIFY(returned.load());
  worker.join();
  QCOMPARE(answer.load(), sys::IDOK);
  QTRY_COMPARE(VisibleMessageBox(), nullptr);
}

// On the GUI thread the call returns only once the box is answered. A timer firing every 10 ms
// inside the box's modal loop therefore finds the box as the active modal widget, records its text
// and modality, and presses OK.
void PlatformQtTest::boxOnGuiThreadIsModal() {
  QString textSeen;
  bool modal = false;
  QTimer closer;
  connect(&closer, &QTimer::timeout, this, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      textSeen = box->text();
      modal = box->isModal();
      box->buttons().first()->click();
    }
  });
  closer.start(10);
  const int answer = sys::ApplicationMessageBox("ファイルのオープンに失敗しました。", "エラー",
                                                     sys::MB_OK);
  QCOMPARE(answer, sys::IDOK);
  QCOMPARE(textSeen, QString::fromUtf8("ファイルのオープンに失敗しました。"));
  QVERIFY(modal);
}

// With AnsweredBoxes in place, the recorded thread shows that even a worker's request is carried
// out on the GUI thread; the worker returns once that is done.
void PlatformQtTest::answeredBoxFromWorkerRunsOnGuiThread() {
  AnsweredBoxes boxes;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    sys::ApplicationMessageBox("text", "caption", sys::MB_OK);
    returned = true;
  });
  QTRY_VERIFY(returned.load());
  worker.join();
  const auto recorded = boxes.shown();
  QCOMPARE(recorded.size(), std::size_t{1});
  QCOMPARE(recorded[0].thread, std::this_thread::get_id());
  QCOMPARE(recorded[0].request.text, std::string("text"));
  QCOMPARE(recorded[0].request.caption, std::string("caption"));
}

// The rows follow the usual POSIX order for numeric formatting: LC_ALL before LC_NUMERIC before
// LANG. The last row expects '.' for a locale whose separator is not an ASCII character.
void PlatformQtTest::decimalSeparator_data() {
  QTest::addColumn<QByteArray>("lcAll");
  QTest::addColumn<QByteArray>("lcNumeric");
  QTest::addColumn<QByteArray>("lang");
  QTest::addColumn<char>("separator");
  QTest::newRow("German everywhere")
      << QByteArray("de_DE.UTF-8") << QByteArray() << QByteArray() << ',';
  QTest::newRow("English") << QByteArray("en_US.UTF-8") << QByteArray() << QByteArray() << '.';
  QTest::newRow("C locale") << QByteArray("C") << QByteArray() << QByteArray() << '.';
  QTest::newRow("numbers German, language English")
      << QByteArray() << QByteArray("de_DE.UTF-8") << QByteArray("en_US.UTF-8") << ',';
  QTest::newRow("LC_ALL overrides LC_NUMERIC")
      << QByteArray("en_US.UTF-8") << QByteArray("de_DE.UTF-8") << QByteArray() << '.';
  QTest::newRow("only LANG") << QByteArray() << QByteArray() << QByteArray("fr_FR.UTF-8") << ',';
  QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << '.';
  QTest::newRow("separator not ASCII: dot")
      << QByteArray("ar_EG.UTF-8") << QByteArray() << QByteArray() << '.';
}

// Read again when the locale change is announced.
void PlatformQtTest::decimalSeparator() {
  QFETCH(QByteArray, lcAll);
  QFETCH(QByteArray, lcNumeric);
  QFETCH(QByteArray, lang);
  QFETCH(char, separator);

  ScopedLocaleEnvironment environment;
  ScopedLocaleEnvironment::Set("LC_ALL", lcAll);
  ScopedLocaleEnvironment::Set("LC_NUMERIC", lcNumeric);
  ScopedLocaleEnvironment::Set("LANG", lang);
  ScopedLocaleEnvironment::Announce();
  QCOMPARE(toolkit::Application::Instance()->DecimalSeparator(), separator);
}

// However often the busy cursor is asked for, one request for the default cursor ends it.
void PlatformQtTest::screenCursor() {
  // Qt's override cursors form a stack, so after two busy requests a single Default leaving
  // overrideCursor() null shows that no busy cursor is left over from the second request.
  toolkit::Application& app = *toolkit::Application::Instance();
  app.SetScreenCursor(toolkit::Cursor::HourGlass);
  app.SetScreenCursor(toolkit::Cursor::HourGlass);
  QVERIFY(QGuiApplication::overrideCursor() != nullptr);
  QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  QCOMPARE(app.ScreenCursor(), toolkit::Cursor::HourGlass);

  app.SetScreenCursor(toolkit::Cursor::Default);
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  QCOMPARE(app.ScreenCursor(), toolkit::Cursor::Default);
  // A Default request with no busy cursor active must change nothing.
  app.SetScreenCursor(toolkit::Cursor::Default);
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// The form font's name finds the metric-compatible substitute, which draws Japanese.
void PlatformQtTest::windowFont() {
  // The substitutes must come in this preference order, first and second as listed.
  const QStringList substitutes = toolkit::WindowFontSubstitutes();
  QCOMPARE(substitutes.value(0), QStringLiteral("IPAPGothic"));
  QCOMPARE(substitutes.value(1), QStringLiteral("Noto Sans CJK JP"));
  QStringList lowerCase;  // the font database keeps family names in lower case
  for (const QString& family : substitutes) lowerCase.append(family.toLower());
  // The same list, lower-cased, must be registered as Qt's substitutes for the window font family.
  QCOMPARE(QFont::substitutes(toolkit::WindowFontFamily()), lowerCase);

  const QFont font = toolkit::WindowFont();
  // The font keeps the requested family name at 12 pixels, while QFontInfo reports the substitute
  // actually used for drawing.
  QCOMPARE(font.family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
  QCOMPARE(font.pixelSize(), 12);
  const QFontInfo info(font);
  QCOMPARE(info.family(), QStringLiteral("IPAPGothic"));
  const QFontMetrics metrics(font);
  // Each sample character, from katakana, kanji, full-width and half-width forms, must be in the
  // font; a failure names the character.
  for (const QChar c : QString::fromUtf8("ベンチマーク開始結果をクリア（回)ﾊﾞｰｼﾞｮﾝ")) {
    QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
  }
}

// The file dialog's own labels and buttons follow the windows' language.
void PlatformQtTest::toolkitTextsInJapanese() {
  // The translation file is looked up where Qt's own translations are installed; without it the
  // test is skipped rather than failed.
  const QString english = QStringLiteral("Save As");
  const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFileInfo::exists(translations + QStringLiteral("/qtbase_ja.qm"))) {
    QSKIP("the toolkit's Japanese translation (qtbase_ja.qm) is not installed");
  }
  toolkit::Application* app = toolkit::Application::Instance();
  QVERIFY(app != nullptr);
  // An unknown language is refused and leaves the untranslated English title.
  QVERIFY(!app->UseToolkitLanguage(QStringLiteral("xx")));
  QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), english);
  // Japanese is accepted. Its title is kept and checked only after the language has been switched
  // back, so the rest of the run keeps English even if these checks fail.
  QVERIFY(app->UseToolkitLanguage(QStringLiteral("ja")));
  const QString japanese = QCoreApplication::translate("QFileDialog", "Save As");
  // A language without a translation drops the one in use: the toolkit's English again.
  QVERIFY(!app->UseToolkitLanguage(QStringLiteral("xx")));
  QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), english);
  QVERIFY2(japanese != english, qPrintable(japanese));
  QVERIFY(japanese.contains(QChar(0x4FDD)));  // 保, of 保存 (save)
}

// index is the position in the combo list, which is sorted by letter: c, e, f, g, h, i, x, y. The
// expected texts use mountinfo's octal escapes: a tab is \011, a newline \012 and the non-UTF-8
// byte 0xE9 \351.
void PlatformQtTest::driveComboItems_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<char>("letter");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("type");
  using drives::DriveType;
  QTest::newRow("fixed: label is the mount point as written")
      << 0 << 'c' << "c: [/Home/Korvalo]" << int(DriveType::Fixed);
  QTest::newRow("removable: letter only") << 1 << 'e' << "e:" << int(DriveType::Removable);
  QTest::newRow("CD-ROM") << 2 << 'f' << "f: [/media/CDROM]" << int(DriveType::CdRom);
  QTest::newRow("RAM") << 3 << 'g' << "g: [/Dev/Shm]" << int(DriveType::Ram);
  QTest::newRow("a tab and a newline in the mount point: escaped as in mountinfo")
      << 4 << 'h' << "h: [/mnt/Tab\\011and\\012newline]" << int(DriveType::Fixed);
  QTest::newRow("bytes that are not UTF-8: escaped")
      << 5 << 'i' << "i: [/mnt/caf\\351]" << int(DriveType::Fixed);
  // A network drive with a source shows that source, lower-cased and without brackets, in place of
  // the mount point.
  QTest::newRow("network: network name in lower case")
      << 6 << 'x' << "x: //server/share" << int(DriveType::Network);
  QTest::newRow("network without a name: the mount point")
      << 7 << 'y' << "y: [/mnt/NFS]" << int(DriveType::Network);
}

void PlatformQtTest::driveComboItems() {
  QFETCH(int, index);
  QFETCH(char, letter);
  QFETCH(QString, text);
  QFETCH(int, type);

  auto drive = [](char letter, drives::DriveType type, std::string root, std::string source) {
    drives::Drive d;
    d.letter = letter;
    d.type = type;
    d.root = std::move(root);
    d.source = std::move(source);
    return d;
  };
  // Listed out of letter order on purpose; the list is in letter order.
  testing_support::ScopedDriveTable table(drives::DriveTable::FromDrives({
      drive('y', drives::DriveType::Network, "/mnt/NFS", ""),
      drive('c', drives::DriveType::Fixed, "/Home/Korvalo", "/dev/sda1"),
      drive('g', drives::DriveType::Ram, "/Dev/Shm", "tmpfs"),
      drive('e', drives::DriveType::Removable, "/media/USB", "/dev/sdb1"),
      drive('x', drives::DriveType::Network, "/mnt/share", "//Server/Share"),
      drive('f', drives::DriveType::CdRom, "/media/CDROM", "/dev/sr0"),
      drive('h', drives::DriveType::Fixed, "/mnt/Tab\tand\nnewline", "/dev/sdc1"),
      drive('i', drives::DriveType::Fixed, "/mnt/caf\xE9", "/dev/sdc2"),
  }));
  // The combo is filled from the drive table installed above, so it must list all eight drives and
  // must not be editable.
  toolkit::TDriveComboBox combo;
  QCOMPARE(combo.count(), 8);
  QVERIFY(!combo.isEditable());
  QCOMPARE(combo.itemText(index), text);
  // Icons are compared by their 16-pixel rendering against the icon for the row's drive type.
  QCOMPARE(IconImage(combo.itemIcon(index)),
           IconImage(toolkit::DriveIcon(drives::DriveType(type))));

  // Selecting the row must report its lower-case letter, and SetDrive with the upper-case letter
  // must select the same row, so letters match regardless of case.
  combo.setCurrentIndex(index);
  QCOMPARE(combo.Drive(), letter);
  combo.SetDrive(static_cast<char>(std::toupper(letter)));
  QCOMPARE(combo.currentIndex(), index);
}

void PlatformQtTest::driveComboStartsOnCurrentDirectory_data() {
  QTest::addColumn<QString>("where");
  QTest::addColumn<char>("letter");
  QTest::newRow("root of d") << "d" << 'd';
  QTest::newRow("folder under e") << "e/sub" << 'e';
  QTest::newRow("on no listed drive") << "elsewhere" << '\0';
}

void PlatformQtTest::driveComboStartsOnCurrentDirectory() {
  QFETCH(QString, where);
  QFETCH(char, letter);

  const testing_support::TempDir temp;
  // d and e become drive roots below; elsewhere lies under neither.
  for (const char* dir : {"d", "e/sub", "elsewhere"}) fs::create_directories(temp / dir);
  testing_support::ScopedDriveTable table(
      {{'d', (temp / "d").string()}, {'e', (temp / "e").string()}});
  const fs::path previous = fs::current_path();
  // The combo reads the current directory when it is built. The directory is changed just for its
  // construction and restored at once, which keeps later rows and tests out of the temporary
  // folder.
  fs::current_path(temp / where.toStdString());
  toolkit::TDriveComboBox combo;
  fs::current_path(previous);

  QCOMPARE(combo.Drive(), letter);
  // With no matching drive nothing is selected (index -1); otherwise the selection is the item
  // whose data is the letter.
  QCOMPARE(combo.currentIndex(), letter == '\0' ? -1 : combo.findData(QChar(letter)));
  // Both listed drives are in the list whichever one is current.
  QCOMPARE(combo.count(), 2);
}

KORVALO_APPLICATION_TEST_MAIN(PlatformQtTest)
#include "platform_qt_test.moc"
