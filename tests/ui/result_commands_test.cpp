// Saving the result list: the bytes of the file, what the save dialog offers and adds, the lines
// that count, and what the user is told when the file cannot be opened or written.
//
// The dialog is answered through the file dialog seam, or, where what the dialog itself does
// matters, driven for real from a zero timer inside its own loop.
#include <sys/resource.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "support/run_spies.h"
#include "support/scripted_worker.h"
#include "support/window_probes.h"
#include "support/answered_boxes.h"
#include "support/answered_file_dialogs.h"
#include "support/application_test_main.h"
#include "main_window_setup.h"
#include "system/message_box.h"
#include "support/file_dialog_shown.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "ui/mainform.h"

namespace {

using testing_support::Lines;

namespace fs = std::filesystem;
using testing_support::AnsweredBoxes;
using testing_support::AnsweredFileDialogs;
using testing_support::MainWindowSetup;
using testing_support::FileSizeLimit;
using testing_support::TempDir;

constexpr int kLinesPerReport = 15;

const char kOpenFailed[] = "ファイルのオープンに失敗しました。";
const char kWriteFailed[] = "ファイルの書き込みに失敗しました。";

QByteArray ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return QByteArray::fromStdString(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

void WriteAll(const fs::path& file, const QByteArray& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.constData(), bytes.size());
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

QString PathText(const fs::path& path) { return QString::fromStdString(path.string()); }

// Runs `drive` once the dialog's modal loop runs, then accepts the dialog; cancels it if
// `drive` could not find its parts.
void DriveSaveDialog(const std::function<void(QFileDialog&, QLineEdit&)>& drive) {
  testing_support::WhenFileDialogShows([drive](QFileDialog& dialog) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
      dialog.reject();
      return;
    }
    drive(dialog, *name);
    QMetaObject::invokeMethod(&dialog, "accept");
    // A dialog that refused the name stays open; the test then fails on the missing file.
    if (dialog.isVisible()) dialog.reject();
  });
}

}  // namespace

class ResultCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void savedBytes_data();
  void savedBytes();
  void cancelWritesNothing();
  void dialogSettings();
  void typedNameGetsTheDefaultExtension_data();
  void typedNameGetsTheDefaultExtension();
  void lastChosenFileOfferedAgain();
  void linesAppendedWhileTheDialogIsOpenAreNotSaved();
  void openFailure_data();
  void openFailure();
  void writeFailureKeepsTheOldFile_data();
  void writeFailureKeepsTheOldFile();

 private:
  TfrmMain& Form() { return window_->form(); }
  QListWidget& List() { return *Form().ResultBox; }
  QFileDialog& SaveDialog() {
    return *Form().findChild<QFileDialog*>(QStringLiteral("SaveDialog"));
  }

  std::unique_ptr<TempDir> folder_;  // where the files are saved
  std::unique_ptr<MainWindowSetup> window_;
  std::unique_ptr<AnsweredBoxes> boxes_;
};

void ResultCommandsTest::init() {
  folder_ = std::make_unique<TempDir>();
  window_ = std::make_unique<MainWindowSetup>();
  boxes_ = std::make_unique<AnsweredBoxes>();
}

void ResultCommandsTest::cleanup() {
  boxes_.reset();
  window_.reset();
  folder_.reset();
}

void ResultCommandsTest::savedBytes_data() {
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<QByteArray>("before");  // the file's contents before; null: no file
  QTest::addColumn<QByteArray>("expectedHex");

  // Shift-JIS bytes, each line followed by CR LF, the last one too, and no byte-order mark.
  QTest::newRow("report lines, an empty line and half-width katakana")
      << QStringList{QString::fromUtf8("---===ベンチマーク結果出力===---"),
                     QString::fromUtf8("ドライブ: c"),
                     QString(),
                     QString::fromUtf8("書込: 12.5(MB/秒)"),
                     QString::fromUtf8("かかった時間\xEF\xBC\x88ランダムアクセス読込):0.001秒"),
                     QString::fromUtf8("ｶﾀｶﾅ")}
      << QByteArray()
      << QByteArray(
             "2d2d2d3d3d3d837883938360837d815b834e8c8b89ca8f6f97cd3d3d3d2d2d2d0d0a"
             "83688389834383753a20630d0a"
             "0d0a"
             "8f918d9e3a2031322e35284d422f9562290d0a"
             "82a982a982c182bd8e9e8ad4816983898393835f83808341834e835a835893c78d9e293a302e303031"
             "95620d0a"
             "b6c0b6c50d0a");
  QTest::newRow("empty list, new file: empty") << QStringList{} << QByteArray() << QByteArray("");
  QTest::newRow("empty list over a file: emptied")
      << QStringList{} << QByteArray("old contents\r\n") << QByteArray("");
  QTest::newRow("over a longer file: replaced, not overwritten in place")
      << QStringList{QString::fromUtf8("ドライブ: c")} << QByteArray(4096, 'x')
      << QByteArray("83688389834383753a20630d0a");
}

void ResultCommandsTest::savedBytes() {
  QFETCH(QStringList, lines);
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, expectedHex);

  const fs::path file = *folder_ / "result.txt";
  if (!before.isNull()) WriteAll(file, before);
  Form().AppendLines(lines);
  const AnsweredFileDialogs dialogs(PathText(file));
  Form().cmdSaveFile->click();

  QCOMPARE(dialogs.offered().size(), 1);
  QCOMPARE(ReadAll(file).toHex(), expectedHex);
  QCOMPARE(Names(folder_->path()), std::set<std::string>{"result.txt"});
  QCOMPARE(Lines(List()), lines);
  QVERIFY(boxes_->shown().empty());
}

void ResultCommandsTest::cancelWritesNothing() {
  const fs::path file = *folder_ / "result.txt";
  WriteAll(file, "kept\r\n");
  Form().AppendLines({QStringLiteral("line")});
  const AnsweredFileDialogs dialogs([](QFileDialog&) { return std::optional<QString>(); });
  Form().cmdSaveFile->click();
  QCOMPARE(dialogs.offered().size(), 1);
  QCOMPARE(ReadAll(file), QByteArray("kept\r\n"));
  QCOMPARE(Names(folder_->path()), std::set<std::string>{"result.txt"});
  QVERIFY(boxes_->shown().empty());
}

// What the user sees: Qt's own save dialog, text files offered first, every file the second
// choice ("*", since Qt's "*.*" would hide the names without a dot), and no question before a
// file is replaced.
void ResultCommandsTest::dialogSettings() {
  // The dialog exists from the first save on.
  const AnsweredFileDialogs cancel([](QFileDialog&) { return std::optional<QString>(); });
  Form().cmdSaveFile->click();
  QFileDialog& dialog = SaveDialog();
  QCOMPARE(dialog.parentWidget(), &Form());
  QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
  QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
  QCOMPARE(dialog.defaultSuffix(), QStringLiteral("txt"));
  QCOMPARE(dialog.nameFilters(), (QStringList{QString::fromUtf8("テキスト形式 (*.txt)"),
                                              QString::fromUtf8("すべてのファイル (*)")}));
  QCOMPARE(dialog.selectedNameFilter(), QString::fromUtf8("テキスト形式 (*.txt)"));
  QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
  QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
  QVERIFY(!dialog.testOption(QFileDialog::ReadOnly));
  QVERIFY(dialog.isSizeGripEnabled());
  QCOMPARE(AnsweredFileDialogs::OfferedFile(dialog), QString());
}

void ResultCommandsTest::typedNameGetsTheDefaultExtension_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("filter");  // the filter entry chosen before typing
  QTest::addColumn<QString>("saved");
  QTest::newRow("no extension: .txt added") << "report" << 0 << "report.txt";
  QTest::newRow("no extension, every file shown: .txt added") << "report" << 1 << "report.txt";
  QTest::newRow("an extension of its own: kept") << "report.log" << 0 << "report.log";
}

// Through the real dialog, typed into its name field and accepted as with Enter.
void ResultCommandsTest::typedNameGetsTheDefaultExtension() {
  QFETCH(QString, typed);
  QFETCH(int, filter);
  QFETCH(QString, saved);

  Form().AppendLines({QStringLiteral("line")});
  const QString folder = PathText(folder_->path());
  DriveSaveDialog([&](QFileDialog& dialog, QLineEdit& name) {
    dialog.setDirectory(folder);
    dialog.selectNameFilter(dialog.nameFilters().value(filter));
    name.setText(typed);
  });
  Form().cmdSaveFile->click();
  QCOMPARE(Names(folder_->path()), std::set<std::string>{saved.toStdString()});
  QCOMPARE(ReadAll(*folder_ / saved.toStdString()), QByteArray("line\r\n"));
}

// The real dialog, shown twice: the second showing offers the first one's file.
void ResultCommandsTest::lastChosenFileOfferedAgain() {
  Form().AppendLines({QStringLiteral("line")});
  const QString folder = PathText(folder_->path());
  QString offeredFirst = QStringLiteral("<not shown>");
  DriveSaveDialog([&](QFileDialog& dialog, QLineEdit& name) {
    offeredFirst = name.text();
    dialog.setDirectory(folder);
    name.setText(QStringLiteral("first"));
  });
  Form().cmdSaveFile->click();
  QCOMPARE(offeredFirst, QString());

  // Elsewhere in between, as if the user had looked into another folder.
  SaveDialog().setDirectory(QDir::rootPath());
  QString offeredSecond;
  DriveSaveDialog([&](QFileDialog& dialog, QLineEdit&) {
    offeredSecond = AnsweredFileDialogs::OfferedFile(dialog);
  });
  Form().AppendLines({QStringLiteral("second")});
  Form().cmdSaveFile->click();
  QCOMPARE(offeredSecond, PathText(*folder_ / "first.txt"));
  QCOMPARE(ReadAll(*folder_ / "first.txt"), QByteArray("line\r\nsecond\r\n"));
}

// A worker reports while the dialog is open: its block is in the list afterwards but not in
// the file, which holds the lines there were when the command began. The worker is scripted: only
// its report matters here, not what it measures.
void ResultCommandsTest::linesAppendedWhileTheDialogIsOpenAreNotSaved() {
  Form().Core().Owner().SetWorkerFactory(
      testing_support::ScriptedWorker::Factory([](const run::WorkOrder& order) {
        testing_support::ScriptedWorker::Report report;
        report.result.WriteRate = 100;
        report.result.Drive = order.drive;
        return report;
      }));
  Form().AppendLines({QStringLiteral("before 1"), QStringLiteral("before 2")});
  const fs::path file = *folder_ / "result.txt";
  testing_support::RowsEnded ended(Form().Core().Owner());
  bool reportedWhileOpen = false;
  const AnsweredFileDialogs dialogs([&](QFileDialog&) {
    reportedWhileOpen =
        QTest::qWaitFor([&] { return ended.count() == 1; }, MainWindowSetup::kRunTimeoutMs);
    return std::optional<QString>(PathText(file));
  });
  // No event is handled between the two presses: the worker cannot report before the dialog.
  Form().cmdexecute->click();
  Form().cmdSaveFile->click();

  QVERIFY(reportedWhileOpen);
  QCOMPARE(List().count(), 2 + kLinesPerReport);
  QCOMPARE(List().item(2 + 7)->text(), QString::fromUtf8("書込: 100(MB/秒)"));
  QCOMPARE(ReadAll(file), QByteArray("before 1\r\nbefore 2\r\n"));
}

void ResultCommandsTest::openFailure_data() {
  QTest::addColumn<QString>("target");  // below the save folder
  QTest::newRow("folder that does not exist") << "missing/result.txt";
  QTest::newRow("below a regular file") << "plain.txt/result.txt";
  QTest::newRow("a folder's name") << "sub";
}

void ResultCommandsTest::openFailure() {
  QFETCH(QString, target);
  WriteAll(*folder_ / "plain.txt", "plain\r\n");
  fs::create_directory(*folder_ / "sub");
  const std::set<std::string> namesBefore = Names(folder_->path());
  const QStringList lines = {QStringLiteral("a"), QStringLiteral("b")};
  Form().AppendLines(lines);
  List().setCurrentRow(1);

  const AnsweredFileDialogs dialogs(PathText(*folder_ / target.toStdString()));
  Form().cmdSaveFile->click();

  const auto shown = boxes_->shown();
  QCOMPARE(shown.size(), std::size_t{1});
  QCOMPARE(shown[0].request.text, std::string(kOpenFailed));
  QCOMPARE(shown[0].request.caption, std::string("エラー"));
  QCOMPARE(shown[0].request.flags, sys::MB_OK);
  QCOMPARE(Lines(List()), lines);
  QCOMPARE(List().currentRow(), 1);
  QCOMPARE(Names(folder_->path()), namesBefore);
  QCOMPARE(ReadAll(*folder_ / "plain.txt"), QByteArray("plain\r\n"));
  QVERIFY(fs::is_empty(*folder_ / "sub"));
}

void ResultCommandsTest::writeFailureKeepsTheOldFile_data() {
  QTest::addColumn<QStringList>("lines");
  QTest::addColumn<bool>("sizeLimit");  // files may grow to 16 bytes only

  QStringList report;
  for (int i = 0; i < kLinesPerReport; ++i) report.append(QStringLiteral("result line %1").arg(i));
  QTest::newRow("file size limit reached while writing") << report << true;
  // U+D55C, a Hangul syllable, has no code in code page 932.
  QTest::newRow("a line without Shift-JIS code")
      << QStringList{QStringLiteral("first"), QString::fromUtf8("\xED\x95\x9C")} << false;
}

void ResultCommandsTest::writeFailureKeepsTheOldFile() {
  QFETCH(QStringList, lines);
  QFETCH(bool, sizeLimit);

  const fs::path file = *folder_ / "result.txt";
  const QByteArray before("the previous result\r\n");
  WriteAll(file, before);
  Form().AppendLines(lines);
  {
    const AnsweredFileDialogs dialogs(PathText(file));
    std::optional<FileSizeLimit> limit;
    if (sizeLimit) limit.emplace(16);
    Form().cmdSaveFile->click();
  }

  const auto shown = boxes_->shown();
  QCOMPARE(shown.size(), std::size_t{1});
  QCOMPARE(shown[0].request.text, std::string(kWriteFailed));
  QCOMPARE(shown[0].request.caption, std::string("エラー"));
  QCOMPARE(shown[0].request.flags, sys::MB_OK);
  QCOMPARE(ReadAll(file), before);
  // Nothing half-written is left beside it either.
  QCOMPARE(Names(folder_->path()), std::set<std::string>{"result.txt"});
  QCOMPARE(Lines(List()), lines);
}

KORVALO_APPLICATION_TEST_MAIN(ResultCommandsTest)
#include "result_commands_test.moc"
