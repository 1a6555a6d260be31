// The opt-in report that the first window is on screen: which environment values turn it on,
// one byte after the first window is exposed and none before or after, over a socket or a
// pipe, and a reader that has gone away costs the program nothing.
#include "toolkit/shown_report.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QWidget>
#include <QtTest>
#include <array>
#include <memory>
#include <string>

#include "support/qtest_runner.h"

namespace {

using toolkit::ShownReport;

enum class Channel { SocketPair, Pipe };

// Two connected descriptors: [0] the waiting process's end, [1] the program's end.
std::array<int, 2> OpenChannel(Channel channel) {
  std::array<int, 2> ends{-1, -1};
  const int made = channel == Channel::SocketPair
                       ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data())
                       : ::pipe2(ends.data(), O_CLOEXEC);
  if (made != 0) return {-1, -1};
  return ends;
}

// What the waiting end holds now, without waiting: the bytes, "EOF" once the program's end is
// closed and empty, or "" when nothing has come yet.
std::string Pending(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  char buffer[16];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::fcntl(fd, F_SETFL, flags);
  if (n == 0) return "EOF";
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

Q_DECLARE_METATYPE(Channel)

class ShownReportTest : public QObject {
  Q_OBJECT

 private slots:
  void fromEnvironment_data();
  void fromEnvironment();
  void oneByteAfterTheFirstWindowIsExposed_data();
  void oneByteAfterTheFirstWindowIsExposed();
  void readerGoneIsHarmless();
};

void ShownReportTest::fromEnvironment_data() {
  QTest::addColumn<QString>("value");  // "<fd>" stands for an open descriptor's number
  QTest::addColumn<bool>("unset");
  QTest::addColumn<bool>("reports");

  QTest::newRow("unset") << QString() << true << false;
  QTest::newRow("empty") << QString() << false << false;
  QTest::newRow("not a number") << "abc" << false << false;
  QTest::newRow("negative") << "-1" << false << false;
  QTest::newRow("trailing text") << "<fd>x" << false << false;
  QTest::newRow("leading space") << " <fd>" << false << false;
  QTest::newRow("not open") << "999999" << false << false;
  QTest::newRow("open descriptor") << "<fd>" << false << true;
}

void ShownReportTest::fromEnvironment() {
  QFETCH(QString, value);
  QFETCH(bool, unset);
  QFETCH(bool, reports);

  const std::array<int, 2> ends = OpenChannel(Channel::SocketPair);
  const int programEnd = ::dup(ends[1]);  // without close-on-exec, as a child inherits it
  ::close(ends[1]);
  const QByteArray previous = qgetenv(ShownReport::kEnvironmentVariable);
  if (unset) {
    qunsetenv(ShownReport::kEnvironmentVariable);
  } else {
    qputenv(ShownReport::kEnvironmentVariable,
            value.replace("<fd>", QString::number(programEnd)).toUtf8());
  }

  std::unique_ptr<ShownReport> report = ShownReport::FromEnvironment();
  QCOMPARE(report != nullptr, reports);
  if (report) {
    // Taken over: not handed on to programs it starts, and closed with the report.
    QVERIFY((::fcntl(programEnd, F_GETFD) & FD_CLOEXEC) != 0);
    report.reset();
    QCOMPARE(Pending(ends[0]), std::string("EOF"));
  } else {
    ::close(programEnd);
  }

  if (previous.isNull()) {
    qunsetenv(ShownReport::kEnvironmentVariable);
  } else {
    qputenv(ShownReport::kEnvironmentVariable, previous);
  }
  ::close(ends[0]);
}

void ShownReportTest::oneByteAfterTheFirstWindowIsExposed_data() {
  QTest::addColumn<Channel>("channel");
  QTest::newRow("socket pair") << Channel::SocketPair;
  QTest::newRow("pipe") << Channel::Pipe;
}

void ShownReportTest::oneByteAfterTheFirstWindowIsExposed() {
  QFETCH(Channel, channel);
  const std::array<int, 2> ends = OpenChannel(channel);
  ShownReport report(ends[1]);

  // A window built but hidden is not on screen.
  QWidget first;
  first.resize(200, 100);
  QCoreApplication::processEvents();
  QTest::qWait(20);
  QCOMPARE(Pending(ends[0]), std::string());
  QVERIFY(!report.Reported());

  first.show();
  QVERIFY(QTest::qWaitForWindowExposed(&first));
  QTRY_VERIFY(report.Reported());
  QCOMPARE(Pending(ends[0]), std::string("1"));
  QCOMPARE(Pending(ends[0]), std::string("EOF"));

  // Later windows report nothing more.
  QWidget second;
  second.show();
  QVERIFY(QTest::qWaitForWindowExposed(&second));
  QCoreApplication::processEvents();
  QCOMPARE(Pending(ends[0]), std::string("EOF"));
  ::close(ends[0]);
}

void ShownReportTest::readerGoneIsHarmless() {
  // A socket written after its reader closed would raise SIGPIPE and end this process.
  const std::array<int, 2> ends = OpenChannel(Channel::SocketPair);
  ::close(ends[0]);
  ShownReport report(ends[1]);
  QWidget window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTRY_VERIFY(report.Reported());
}

KORVALO_QTEST_MAIN(ShownReportTest)
#include "shown_report_test.moc"
