// The desktop's bus services against stand-ins on private buses (run_on_private_buses.sh):
// python3-dbusmock plays the desktop portal, the login manager (on the bus standing in for the
// system bus) and the notification service; an in-process portal plays one that answers late or
// never. The calls, their arguments and their release are read back from the stand-ins. The
// no-bus case runs as a test of its own with bus addresses that lead nowhere.

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <optional>

#include "desktop/desktop_companion.h"
#include "desktop/desktop_notice.h"
#include "desktop/sleep_inhibitor.h"

namespace desktop {
// How QtTest prints an inhibition state.
char* toString(SleepInhibitor::State state) {
  static constexpr const char* kNames[] = {"Released", "Asking", "ByPortal", "ByLoginManager", "Unavailable"};
  return qstrdup(kNames[static_cast<int>(state)]);
}
}  // namespace desktop

namespace {

using desktop::DesktopCompanion;
using desktop::DesktopNotice;
using State = desktop::SleepInhibitor::State;

// Only ever a guard against a hang; every wait ends as soon as its condition holds.
constexpr int kHangGuardMs = 30000;

const QString kReason = QStringLiteral("ディスクベンチマークの実行中");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotifyPath = QStringLiteral("/org/freedesktop/Notifications");

// The portal stand-in's Inhibit: each call makes a request object with a Close method, whose
// calls the stand-in logs, and answers with its path.
const QString kPortalInhibitCode = QStringLiteral(
    "self.requests = getattr(self, 'requests', 0) + 1\n"
    "path = '/org/freedesktop/portal/desktop/request/1_0/korvalo%d' % self.requests\n"
    "self.AddObject(path, 'org.freedesktop.portal.Request', {}, [('Close', '', '', '')])\n"
    "ret = dbus.ObjectPath(path)\n");
const QString kFirstPortalRequest = QStringLiteral("/org/freedesktop/portal/desktop/request/1_0/korvalo1");

QVariantMap ToMap(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  return value.toMap();
}

QDBusMessage CallOrFail(QDBusConnection bus, const QString& service, const QString& path, const QString& interface,
                        const QString& method, const QVariantList& arguments = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(arguments);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kHangGuardMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    qWarning() << "call" << interface << method << "failed:" << reply.errorName() << reply.errorMessage();
  }
  return reply;
}

QVariant Variant(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

// A python3-dbusmock process, ended (and its bus name gone) with this object.
class Mock {
 public:
  Mock(QDBusConnection bus, const QString& busName, const QStringList& arguments) : bus_(bus), busName_(busName) {
    process_.setProgram(qEnvironmentVariable("KORVALO_DBUSMOCK_PYTHON", QStringLiteral("python3")));
    process_.setArguments(QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
  }
  ~Mock() {
    process_.terminate();
    if (!process_.waitForFinished(kHangGuardMs)) {
      process_.kill();
      process_.waitForFinished(kHangGuardMs);
    }
    (void)QTest::qWaitFor([this] { return !Registered(); }, kHangGuardMs);
  }
  Mock(const Mock&) = delete;
  Mock& operator=(const Mock&) = delete;

  // Waits until the stand-in owns its name; false when it ended first.
  [[nodiscard]] bool Ready() {
    (void)QTest::qWaitFor([this] { return Registered() || process_.state() == QProcess::NotRunning; }, kHangGuardMs);
    return Registered();
  }

  QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) const {
    return CallOrFail(bus_, busName_, path, interface, method, arguments);
  }

  // The arguments of every call of `method` on the object at `path`, in order. Calls that reached
  // the stand-in before this one over the same connection are all in it.
  QList<QVariantList> CallsOf(const QString& path, const QString& method) const {
    const QDBusMessage reply = Call(path, kMockInterface, QStringLiteral("GetMethodCalls"), {method});
    QList<QVariantList> calls;
    if (reply.type() != QDBusMessage::ReplyMessage) return calls;
    const QDBusArgument log = reply.arguments().at(0).value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
      log.beginStructure();
      quint64 time = 0;
      log >> time;
      QVariantList arguments;
      log.beginArray();
      while (!log.atEnd()) {
        QDBusVariant argument;
        log >> argument;
        arguments << argument.variant();
      }
      log.endArray();
      log.endStructure();
      calls << arguments;
    }
    log.endArray();
    return calls;
  }

  void EmitSignal(const QString& interface, const QString& name, const QString& signature,
                  const QVariantList& arguments) const {
    QVariantList wrapped;
    for (const QVariant& argument : arguments) wrapped << Variant(argument);
    Call(kNotifyPath, kMockInterface, QStringLiteral("EmitSignal"),
         {interface, name, signature, QVariant::fromValue(wrapped)});
  }

 private:
  bool Registered() const { return bus_.interface()->isServiceRegistered(busName_).value(); }

  QDBusConnection bus_;
  QString busName_;
  QProcess process_;
};

std::unique_ptr<Mock> StartPortal() {
  auto portal = std::make_unique<Mock>(QDBusConnection::sessionBus(), kPortalService,
                                       QStringList{kPortalService, kPortalPath, kPortalInhibit});
  if (!portal->Ready()) return nullptr;
  portal->Call(kPortalPath, kMockInterface, QStringLiteral("AddMethod"),
               {kPortalInhibit, QStringLiteral("Inhibit"), QStringLiteral("sua{sv}"), QStringLiteral("o"),
                kPortalInhibitCode});
  return portal;
}

std::unique_ptr<Mock> StartLoginManager() {
  auto logind = std::make_unique<Mock>(QDBusConnection::systemBus(), kLoginService,
                                       QStringList{QStringLiteral("--template"), QStringLiteral("logind")});
  return logind->Ready() ? std::move(logind) : nullptr;
}

std::unique_ptr<Mock> StartNotificationService() {
  auto service = std::make_unique<Mock>(QDBusConnection::sessionBus(), kNotifyService,
                                        QStringList{QStringLiteral("--template"), QStringLiteral("notification_daemon")});
  return service->Ready() ? std::move(service) : nullptr;
}

// The inhibitions the login manager stand-in holds: one until every copy of its descriptor closed.
int LoginManagerInhibitions(const Mock& logind) {
  const QDBusMessage reply = logind.Call(kLoginPath, kLoginManager, QStringLiteral("ListInhibitors"));
  if (reply.type() != QDBusMessage::ReplyMessage) return -1;
  const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
  int count = 0;
  list.beginArray();
  while (!list.atEnd()) {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
    list.beginStructure();
    list >> what >> who >> why >> mode >> uid >> pid;
    list.endStructure();
    ++count;
  }
  list.endArray();
  return count;
}

// The in-process portal: it keeps every Inhibit call unanswered until told to answer.
class SilentInhibit : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

 public:
  QList<QDBusMessage> waiting;

 public slots:
  QDBusObjectPath Inhibit(const QString& /*window*/, uint /*flags*/, const QVariantMap& /*options*/,
                          const QDBusMessage& message) {
    message.setDelayedReply(true);
    waiting << message;
    return {};
  }
};

class RequestLog : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

 public:
  int closed = 0;

 public slots:
  void Close() { ++closed; }
};

class InProcessPortal {
 public:
  InProcessPortal() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection)) {
    bus_.registerObject(kPortalPath, &inhibit_, QDBusConnection::ExportAllSlots);
    registered_ = bus_.registerService(kPortalService);
  }
  ~InProcessPortal() {
    bus_.unregisterService(kPortalService);
    QDBusConnection::disconnectFromBus(kConnection);
  }
  bool Registered() const { return registered_; }
  int Asked() const { return static_cast<int>(inhibit_.waiting.size()); }
  // Answers every waiting call with a request object at `path`.
  void AnswerAll(const QString& path) {
    bus_.registerObject(path, &request_, QDBusConnection::ExportAllSlots);
    for (const QDBusMessage& call : std::as_const(inhibit_.waiting)) {
      bus_.send(call.createReply(QVariant::fromValue(QDBusObjectPath(path))));
    }
    inhibit_.waiting.clear();
  }
  int Closed() const { return request_.closed; }

 private:
  static inline const QString kConnection = QStringLiteral("in-process-portal");
  QDBusConnection bus_;
  SilentInhibit inhibit_;
  RequestLog request_;
  bool registered_ = false;
};

// The launcher entry updates seen on the bus, from a connection of their own.
class LauncherObserver : public QObject {
  Q_OBJECT

 public:
  struct Update {
    QString path;
    QString appUri;
    QVariantMap properties;
  };
  QList<Update> updates;

  LauncherObserver() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection)) {
    listening_ = bus_.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                              QStringLiteral("Update"), this, SLOT(OnUpdate(QDBusMessage)));
    // A call after the match rule: once it is answered, the bus applies the rule.
    bus_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
  }
  ~LauncherObserver() override { QDBusConnection::disconnectFromBus(kConnection); }
  bool Listening() const { return listening_; }

 private slots:
  void OnUpdate(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() != 2) return;
    updates << Update{message.path(), arguments.at(0).toString(), ToMap(arguments.at(1))};
  }

 private:
  static inline const QString kConnection = QStringLiteral("launcher-observer");
  QDBusConnection bus_;
  bool listening_ = false;
};

bool OnPrivateBuses() { return qgetenv("KORVALO_TEST_BUSES") == "private"; }

#define REQUIRE_PRIVATE_BUSES()                                                              \
  do {                                                                                       \
    if (!OnPrivateBuses()) QSKIP("needs the private buses of run_on_private_buses.sh");      \
  } while (false)

// How a run lets go of what it holds.
enum class RunEnd { Ended, Stopped, ProgramEnd };

void EndRun(std::unique_ptr<DesktopCompanion>& companion, RunEnd end) {
  switch (end) {
    case RunEnd::Ended: companion->OnRunEnded(2, 1000, false); break;
    case RunEnd::Stopped: companion->OnRunEnded(0, 1000, true); break;
    case RunEnd::ProgramEnd: companion.reset(); break;
  }
}

void AddRunEndRows(const char* prefix, const std::function<void(QTestData&)>& more = {}) {
  const std::pair<const char*, RunEnd> ends[] = {
      {"run ended", RunEnd::Ended}, {"run stopped", RunEnd::Stopped}, {"program end", RunEnd::ProgramEnd}};
  for (const auto& [name, end] : ends) {
    QTestData& row = QTest::addRow("%s, %s", prefix, name) << end;
    if (more) more(row);
  }
}

}  // namespace

Q_DECLARE_METATYPE(RunEnd)

class DesktopDbusTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    const QByteArray buses = qgetenv("KORVALO_TEST_BUSES");
    if (buses != "private" && buses != "none") {
      QSKIP("run through run_on_private_buses.sh (or with KORVALO_TEST_BUSES=none and no bus), never on the "
            "desktop's own buses");
    }
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvalo.Korvalo"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvalo"));
  }

  // Held through the portal where it answers (the login manager is there too and stays unasked),
  // otherwise through the login manager; released at the run's end, at a stop and at program end.
  void inhibitsAndReleases_data() {
    QTest::addColumn<RunEnd>("end");
    QTest::addColumn<bool>("portal");
    AddRunEndRows("portal", [](QTestData& row) { row << true; });
    AddRunEndRows("login manager", [](QTestData& row) { row << false; });
  }
  void inhibitsAndReleases() {
    REQUIRE_PRIVATE_BUSES();
    QFETCH(RunEnd, end);
    QFETCH(bool, portal);
    std::unique_ptr<Mock> portalMock;
    if (portal) {
      portalMock = StartPortal();
      QVERIFY(portalMock);
    }
    const std::unique_ptr<Mock> logind = StartLoginManager();
    QVERIFY(logind);

    auto companion = std::make_unique<DesktopCompanion>(nullptr);
    companion->OnRunStarted();
    QTRY_COMPARE_WITH_TIMEOUT(companion->Inhibition(), portal ? State::ByPortal : State::ByLoginManager,
                              kHangGuardMs);
    companion->OnRunStarted();  // a second start while held asks nothing more

    const QList<QVariantList> loginCalls = logind->CallsOf(kLoginPath, QStringLiteral("Inhibit"));
    if (portal) {
      const QList<QVariantList> calls = portalMock->CallsOf(kPortalPath, QStringLiteral("Inhibit"));
      QCOMPARE(calls.size(), 1);
      QCOMPARE(calls[0].size(), 3);
      QCOMPARE(calls[0][0].toString(), QString());  // no X11 window here
      QCOMPARE(calls[0][1].toUInt(), 4u | 8u);      // suspend and idle
      QCOMPARE(ToMap(calls[0][2]).value(QStringLiteral("reason")).toString(), kReason);
      QCOMPARE(loginCalls.size(), 0);
    } else {
      QCOMPARE(loginCalls.size(), 1);
      QCOMPARE(loginCalls[0], (QVariantList{QStringLiteral("sleep:idle"), QStringLiteral("Korvalo"), kReason,
                                            QStringLiteral("block")}));
      QCOMPARE(LoginManagerInhibitions(*logind), 1);
    }

    EndRun(companion, end);
    if (companion) QCOMPARE(companion->Inhibition(), State::Released);
    if (portal) {
      QTRY_COMPARE_WITH_TIMEOUT(portalMock->CallsOf(kFirstPortalRequest, QStringLiteral("Close")).size(), 1,
                                kHangGuardMs);
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(LoginManagerInhibitions(*logind), 0, kHangGuardMs);
    }
  }

  // A portal that owns its name but never answers counts as absent once the call times out.
  void silentPortalFallsBackToTheLoginManager() {
    REQUIRE_PRIVATE_BUSES();
    InProcessPortal portal;
    QVERIFY(portal.Registered());
    const std::unique_ptr<Mock> logind = StartLoginManager();
    QVERIFY(logind);

    auto companion = std::make_unique<DesktopCompanion>(nullptr, nullptr, /*callTimeoutMs=*/300);
    companion->OnRunStarted();
    QTRY_COMPARE_WITH_TIMEOUT(companion->Inhibition(), State::ByLoginManager, kHangGuardMs);
    QCOMPARE(portal.Asked(), 1);
    EndRun(companion, RunEnd::Ended);
    QTRY_COMPARE_WITH_TIMEOUT(LoginManagerInhibitions(*logind), 0, kHangGuardMs);
  }

  // A release asked for before the portal answered still closes the request once the answer comes.
  void lateAnswerAfterReleaseIsClosed_data() {
    QTest::addColumn<RunEnd>("end");
    AddRunEndRows("answer after");
  }
  void lateAnswerAfterReleaseIsClosed() {
    REQUIRE_PRIVATE_BUSES();
    QFETCH(RunEnd, end);
    InProcessPortal portal;
    QVERIFY(portal.Registered());

    auto companion = std::make_unique<DesktopCompanion>(nullptr);
    companion->OnRunStarted();
    QTRY_COMPARE_WITH_TIMEOUT(portal.Asked(), 1, kHangGuardMs);
    QCOMPARE(companion->Inhibition(), State::Asking);
    EndRun(companion, end);
    if (companion) QCOMPARE(companion->Inhibition(), State::Released);

    portal.AnswerAll(QStringLiteral("/org/freedesktop/portal/desktop/request/1_0/late"));
    QTRY_COMPARE_WITH_TIMEOUT(portal.Closed(), 1, kHangGuardMs);
  }

  // The taskbar follows the run: shown from its start (not before), moved only when the shown
  // value changes, clamped to 0..1, and cleared however the run ends.
  void launcherEntryFollowsTheRun_data() {
    QTest::addColumn<RunEnd>("end");
    AddRunEndRows("progress until");
  }
  void launcherEntryFollowsTheRun() {
    REQUIRE_PRIVATE_BUSES();
    QFETCH(RunEnd, end);
    LauncherObserver observer;
    QVERIFY(observer.Listening());

    auto companion = std::make_unique<DesktopCompanion>(nullptr);
    companion->OnRunProgress(0.1);  // before the run: nothing to show yet
    companion->OnRunStarted();
    companion->OnRunProgress(0.25);
    companion->OnRunProgress(0.2502);  // the same tenth of a percent
    companion->OnRunProgress(0.5);
    companion->OnRunProgress(1.7);
    EndRun(companion, end);

    const QList<std::pair<double, bool>> expected = {{0.0, true}, {0.25, true}, {0.5, true}, {1.0, true}, {0.0, false}};
    QTRY_VERIFY_WITH_TIMEOUT(
        !observer.updates.isEmpty() &&
            !observer.updates.last().properties.value(QStringLiteral("progress-visible")).toBool(),
        kHangGuardMs);
    QCOMPARE(observer.updates.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      const LauncherObserver::Update& update = observer.updates[i];
      QCOMPARE(update.appUri, QStringLiteral("application://org.korvalo.Korvalo.desktop"));
      QCOMPARE(update.properties.value(QStringLiteral("progress")).toDouble(), expected[i].first);
      QCOMPARE(update.properties.value(QStringLiteral("progress-visible")).toBool(), expected[i].second);
    }
  }

  // One notice for a run longer than ten seconds that ends while the user is elsewhere; none when
  // the program's window is in front, for a short run or for a stopped one.
  void noticeOnlyForLongRunsAwayFromTheWindow_data() {
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("inFront");  // "", "main window" or "dialog"
    QTest::addColumn<QString>("body");     // empty: no notice
    QTest::newRow("long run, user elsewhere") << qint64{3725000} << false << "" << "所要時間 1時間2分5秒";
    QTest::newRow("just over ten seconds") << qint64{10001} << false << "" << "所要時間 10.0秒";
    QTest::newRow("ten seconds") << qint64{10000} << false << "" << "";
    QTest::newRow("main window in front") << qint64{3725000} << false << "main window" << "";
    QTest::newRow("a dialog of the program in front") << qint64{3725000} << false << "dialog" << "";
    QTest::newRow("stopped by the user") << qint64{3725000} << true << "" << "";
  }
  void noticeOnlyForLongRunsAwayFromTheWindow() {
    REQUIRE_PRIVATE_BUSES();
    QFETCH(qint64, elapsedMs);
    QFETCH(bool, stopped);
    QFETCH(QString, inFront);
    QFETCH(QString, body);
    const std::unique_ptr<Mock> notifications = StartNotificationService();
    QVERIFY(notifications);

    QWidget mainWindow;
    QWidget dialog;
    if (!inFront.isEmpty()) {
      mainWindow.show();
      QWidget* front = inFront == QLatin1String("dialog") ? &dialog : &mainWindow;
      front->show();
      front->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(front));
    }
    QCOMPARE(QApplication::activeWindow() != nullptr, !inFront.isEmpty());

    DesktopCompanion companion(&mainWindow);
    companion.OnRunStarted();
    companion.OnRunEnded(4, elapsedMs, stopped);

    const QList<QVariantList> calls = notifications->CallsOf(kNotifyPath, QStringLiteral("Notify"));
    if (body.isEmpty()) {
      QCOMPARE(calls.size(), 0);
      return;
    }
    QCOMPARE(calls.size(), 1);
    const QVariantList& call = calls[0];
    QCOMPARE(call.size(), 8);
    QCOMPARE(call[0].toString(), QStringLiteral("Korvalo"));
    QCOMPARE(call[1].toUInt(), 0u);
    QCOMPARE(call[2].toString(), QStringLiteral("korvalo"));
    QCOMPARE(call[3].toString(), QStringLiteral("ベンチマークが終了しました（結果 4 件）"));
    QCOMPARE(call[4].toString(), body);
    QVERIFY(call[5].toStringList().contains(QStringLiteral("default")));
    QCOMPARE(ToMap(call[6]).value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.korvalo.Korvalo"));
  }

  // Activating the notice brings a hidden main window to the front.
  void activatingTheNoticeBringsTheWindowBack() {
    REQUIRE_PRIVATE_BUSES();
    const std::unique_ptr<Mock> notifications = StartNotificationService();
    QVERIFY(notifications);
    QWidget mainWindow;
    DesktopCompanion companion(&mainWindow);
    companion.OnRunStarted();
    companion.OnRunEnded(4, 60000, false);
    QCOMPARE(notifications->CallsOf(kNotifyPath, QStringLiteral("Notify")).size(), 1);
    QVERIFY(!mainWindow.isVisible());

    notifications->EmitSignal(kNotifyService, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                              {1u, QStringLiteral("default")});
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow.isVisible(), kHangGuardMs);
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
  }

  // A notice answers only its own activation (not another program's, not another action, not
  // after it closed), hands on the activation token, and replaces its predecessor while shown.
  void noticeAnswersOnlyItsOwnActivation() {
    REQUIRE_PRIVATE_BUSES();
    const std::unique_ptr<Mock> notifications = StartNotificationService();
    QVERIFY(notifications);
    DesktopNotice notice(QStringLiteral("Korvalo"), QStringLiteral("korvalo"), QString());
    QSignalSpy activated(&notice, &DesktopNotice::Activated);
    const auto emitSignal = [&](const char* name, const char* signature, const QVariantList& arguments) {
      notifications->EmitSignal(kNotifyService, QString::fromLatin1(name), QString::fromLatin1(signature), arguments);
    };

    notice.Show(QStringLiteral("first"), QString());  // the service's id 1
    QCOMPARE(notifications->CallsOf(kNotifyPath, QStringLiteral("Notify")).size(), 1);
    emitSignal("ActionInvoked", "us", {2u, QStringLiteral("default")});  // another program's
    emitSignal("ActionInvoked", "us", {1u, QStringLiteral("other")});
    emitSignal("ActivationToken", "us", {1u, QStringLiteral("token-1")});
    emitSignal("ActionInvoked", "us", {1u, QStringLiteral("default")});
    QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), kHangGuardMs);
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated[0][0].toString(), QStringLiteral("token-1"));

    notice.Show(QStringLiteral("second"), QString());  // replaces id 1
    emitSignal("NotificationClosed", "uu", {1u, 2u});
    QTRY_VERIFY_WITH_TIMEOUT(!notice.OnScreen(), kHangGuardMs);
    emitSignal("ActionInvoked", "us", {1u, QStringLiteral("default")});  // closed: no longer ours
    notice.Show(QStringLiteral("third"), QString());                      // a new one, id 2
    emitSignal("ActivationToken", "us", {2u, QStringLiteral("token-2")});
    emitSignal("ActionInvoked", "us", {2u, QStringLiteral("default")});
    QTRY_VERIFY_WITH_TIMEOUT(activated.size() >= 2 && activated.last()[0].toString() == QStringLiteral("token-2"),
                             kHangGuardMs);
    QCOMPARE(activated.size(), 2);

    const QList<QVariantList> calls = notifications->CallsOf(kNotifyPath, QStringLiteral("Notify"));
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls[1][1].toUInt(), 1u);  // replaced the first, still shown
    QCOMPARE(calls[2][1].toUInt(), 0u);  // the first had closed
  }

  // A session with none of the services: every run goes on without them, asks again next time
  // and uses a service that has appeared since.
  void nothingPresent() {
    REQUIRE_PRIVATE_BUSES();
    QWidget mainWindow;
    DesktopCompanion companion(&mainWindow);
    companion.OnRunStarted();
    QTRY_COMPARE_WITH_TIMEOUT(companion.Inhibition(), State::Unavailable, kHangGuardMs);
    companion.OnRunProgress(0.5);
    companion.OnRunEnded(4, 60000, false);
    QCOMPARE(companion.Inhibition(), State::Released);

    const std::unique_ptr<Mock> logind = StartLoginManager();
    QVERIFY(logind);
    companion.OnRunStarted();
    QTRY_COMPARE_WITH_TIMEOUT(companion.Inhibition(), State::ByLoginManager, kHangGuardMs);
    companion.OnRunEnded(4, 60000, false);
    QTRY_COMPARE_WITH_TIMEOUT(LoginManagerInhibitions(*logind), 0, kHangGuardMs);
  }

  // No bus at all: nothing is held, nothing waits, nothing fails.
  void noBusAtAll() {
    if (qgetenv("KORVALO_TEST_BUSES") != "none") QSKIP("runs as desktop_dbus_test_no_bus, without buses");
    QVERIFY(!QDBusConnection::sessionBus().isConnected());
    QVERIFY(!QDBusConnection::systemBus().isConnected());
    QWidget mainWindow;
    auto companion = std::make_unique<DesktopCompanion>(&mainWindow);
    companion->OnRunStarted();
    // The login manager is asked on a thread of its own, which finds no bus at once.
    QTRY_COMPARE_WITH_TIMEOUT(companion->Inhibition(), State::Unavailable, kHangGuardMs);
    companion->OnRunProgress(0.5);
    companion->OnRunEnded(4, 60000, false);
    QCOMPARE(companion->Inhibition(), State::Released);
    companion->OnRunStarted();
    companion.reset();
  }
};

QTEST_MAIN(DesktopDbusTest)
#include "desktop_dbus_test.moc"
