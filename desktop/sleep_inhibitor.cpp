#include "desktop/sleep_inhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <functional>
#include <utility>

#include "desktop/bus_names.h"
#include "system/unique_fd.h"

namespace desktop {

namespace {

using bus::kLoginManager;
using bus::kLoginPath;
using bus::kLoginService;
using bus::kPortalInhibit;
using bus::kPortalPath;
using bus::kPortalRequest;
using bus::kPortalService;

}  // namespace

// One inhibition from asking to release. Its owner may let go while an answer is outstanding;
// the object then lives on until that answer arrives, releases what it granted and deletes itself.
class SleepInhibition : public QObject {
 public:
  explicit SleepInhibition(int callTimeoutMs)
      : QObject(QCoreApplication::instance()), callTimeoutMs_(callTimeoutMs) {}
  ~SleepInhibition() override { Drop(); }

  SleepInhibitor::State State() const { return state_; }

  void Start(const QString& parentWindow) {
    state_ = SleepInhibitor::State::Asking;
    AskPortal(parentWindow);
  }

  // The owner lets go. Called from the owner, never from this object's own answers.
  void Abandon() {
    abandoned_ = true;
    if (state_ != SleepInhibitor::State::Asking) delete this;
  }

 private:
  void AskPortal(const QString& parentWindow) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
      AskLoginManager();
      return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit, QStringLiteral("Inhibit"));
    call << parentWindow << (bus::kPortalInhibitSuspend | bus::kPortalInhibitIdle)
         << QVariantMap{{QStringLiteral("reason"), SleepInhibitor::Reason()}};
    Await(bus.asyncCall(call, callTimeoutMs_), [this](const QDBusPendingCall& answer) {
      const QDBusPendingReply<QDBusObjectPath> reply = answer;
      if (reply.isError() || reply.value().path().isEmpty()) {
        if (abandoned_) {
          Finish();
        } else {
          AskLoginManager();
        }
        return;
      }
      portalRequest_ = reply.value().path();
      state_ = SleepInhibitor::State::ByPortal;
      if (abandoned_) Finish();
    });
  }

  void AskLoginManager() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
      state_ = SleepInhibitor::State::Unavailable;
      if (abandoned_) Finish();
      return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QCoreApplication::applicationName() << SleepInhibitor::Reason()
         << QStringLiteral("block");
    Await(bus.asyncCall(call, callTimeoutMs_), [this](const QDBusPendingCall& answer) {
      const QDBusPendingReply<QDBusUnixFileDescriptor> reply = answer;
      if (!reply.isError() && reply.value().isValid()) {
        // Our own copy: the reply's copy closes with the reply.
        loginManagerFd_.reset(::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3));
      }
      state_ = loginManagerFd_.valid() ? SleepInhibitor::State::ByLoginManager
                                       : SleepInhibitor::State::Unavailable;
      if (abandoned_) Finish();
    });
  }

  void Await(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> onAnswer) {
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, onAnswer = std::move(onAnswer)] {
              watcher->deleteLater();  // with it the reply and any descriptor it carries
              onAnswer(*watcher);
            });
  }

  // Releases what was granted and ends this object; called from its own answers.
  void Finish() {
    Drop();
    deleteLater();
  }

  void Drop() {
    if (!portalRequest_.isEmpty()) {
      // At program end the portal closes the requests of a vanished caller by itself.
      if (!QCoreApplication::closingDown()) {
        QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
            kPortalService, portalRequest_, kPortalRequest, QStringLiteral("Close")));
      }
      portalRequest_.clear();
    }
    loginManagerFd_.reset();
    state_ = SleepInhibitor::State::Released;
  }

  const int callTimeoutMs_;
  SleepInhibitor::State state_ = SleepInhibitor::State::Released;
  bool abandoned_ = false;
  QString portalRequest_;
  platform::UniqueFd loginManagerFd_;
};

QString SleepInhibitor::Reason() { return QStringLiteral("ディスクベンチマークの実行中"); }

SleepInhibitor::SleepInhibitor(int callTimeoutMs) : callTimeoutMs_(callTimeoutMs) {}

SleepInhibitor::~SleepInhibitor() { Release(); }

void SleepInhibitor::Acquire(const QString& parentWindow) {
  if (current_ != nullptr) return;
  current_ = new SleepInhibition(callTimeoutMs_);
  current_->Start(parentWindow);
}

void SleepInhibitor::Release() {
  if (current_ == nullptr) return;
  std::exchange(current_, nullptr)->Abandon();
}

SleepInhibitor::State SleepInhibitor::CurrentState() const {
  return current_ != nullptr ? current_->State() : State::Released;
}

}  // namespace desktop
