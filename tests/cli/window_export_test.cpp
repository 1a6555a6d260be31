// The terminal's exports against the history window's: the same history file exported by the
// window's own export commands (its file dialog answered) and by `korvalo-cli history export`
// under a Japanese locale, byte for byte, in each format, with and without the host name and
// serial numbers.
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "history/record_line.h"
#include "history/sample_records.h"
#include "support/answered_file_dialogs.h"
#include "support/application_test_main.h"
#include "support/temp_dir.h"
#include "ui/historyform.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records whose cells need every kind of care, two of them started in the same millisecond (the
// rows of one run), which both keep the file's order.
std::string HistoryText() {
  std::vector<history::HistoryRecord> records = {
      testing_support::FullHistoryRecord(), testing_support::AwkwardStringsHistoryRecord(),
      testing_support::SequentialHistoryRecord(), testing_support::BareHistoryRecord()};
  std::string text;
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].id = history::NewRecordId();
    const std::int64_t shift = i == 2 ? 1 : static_cast<std::int64_t>(i);
    records[i].run.startedUnixMs += shift * 60000;
    records[i].run.endedUnixMs += shift * 60000;
    text += history::RecordLine(records[i]) + '\n';
  }
  return text;
}

}  // namespace

class WindowExportTest : public QObject {
  Q_OBJECT

 private slots:
  void theTerminalExportsWhatTheWindowSaves_data();
  void theTerminalExportsWhatTheWindowSaves();
};

void WindowExportTest::theTerminalExportsWhatTheWindowSaves_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("identity");
  using Format = ui::HistoryForm::Format;
  QTest::newRow("csv") << int(Format::Csv) << "csv" << false;
  QTest::newRow("csv with identity") << int(Format::Csv) << "csv" << true;
  QTest::newRow("jsonl") << int(Format::JsonLines) << "jsonl" << false;
  QTest::newRow("jsonl with identity") << int(Format::JsonLines) << "jsonl" << true;
  QTest::newRow("md") << int(Format::Markdown) << "md" << false;
}

void WindowExportTest::theTerminalExportsWhatTheWindowSaves() {
  QFETCH(int, format);
  QFETCH(QString, name);
  QFETCH(bool, identity);
  const testing_support::TempDir data;
  std::filesystem::create_directories(data / "korvalo");
  const std::string path = (data / "korvalo" / "history.jsonl").string();
  std::ofstream(path, std::ios::binary) << HistoryText();

  ui::HistoryForm window({path, nullptr});
  window.Reload();
  QTRY_VERIFY(!window.Loading());
  QCOMPARE(window.tblRecords->model()->rowCount(), 4);
  window.chkPrivate->setChecked(identity);
  const std::string saved = (data / ("window." + name.toStdString())).string();
  {
    testing_support::AnsweredFileDialogs dialogs(QString::fromStdString(saved));
    QSignalSpy finished(&window, &ui::HistoryForm::ExportFinished);
    window.ExportRecords(static_cast<ui::HistoryForm::Format>(format), false);
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(finished.at(0).at(0).toBool());
  }

  QProcess cli;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.str()));
  // The window's words are Japanese; the terminal's are, under a Japanese locale.
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.UTF-8"));
  cli.setProcessEnvironment(environment);
  QStringList arguments = {QStringLiteral("history"), QStringLiteral("export"),
                           QStringLiteral("--format"), name};
  if (identity) arguments << QStringLiteral("--include-identity");
  cli.start(QStringLiteral(KORVALO_CLI), arguments);
  QVERIFY(cli.waitForFinished(30000));
  QCOMPARE(cli.exitCode(), 0);
  const QByteArray exported = cli.readAllStandardOutput();
  const std::string expected = ReadAll(saved);
  QVERIFY(!expected.empty());
  QCOMPARE(exported, QByteArray::fromStdString(expected));
}

KORVALO_APPLICATION_TEST_MAIN(WindowExportTest)
#include "window_export_test.moc"
