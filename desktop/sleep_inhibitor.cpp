#include "desktop/sleep_inhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QTimer>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "desktop/bus_names.h"
#include "desktop/private_bus.h"
#include "desktop/session_bus.h"
#include "system/unique_fd.h"

namespace desktop {

namespace {

// How often a waiting inhibition looks for the login manager's answer.
constexpr int kLookEveryMs = 20;

using bus::kPortalInhibit;
using bus::kPortalPath;
using bus::kPortalRequest;
using bus::kPortalService;

}  // namespace

// The login manager's answer, handed from the thread that asked to the inhibition that waits.
class LoginManagerAnswer {
 public:
  // The asking thread: the descriptor granted (invalid when refused or unanswered). Released at
  // once when the waiting side has given up.
  void Give(sys::UniqueFd granted) {
    const std::lock_guard lock(mutex_);
    if (givenUp_) return;  // `granted` closes here
    granted_ = std::move(granted);
    given_ = true;
  }
  // The waiting side: the answer once given, nullopt before.
  std::optional<sys::UniqueFd> Take() {
    const std::lock_guard lock(mutex_);
    if (!given_) return std::nullopt;
    given_ = false;
    return std::move(granted_);
  }
  // The waiting side stops waiting: an answer given by now, or later, is released.
  void GiveUp() {
    const std::lock_guard lock(mutex_);
    givenUp_ = true;
    granted_.reset();
  }

 private:
  std::mutex mutex_;
  bool given_ = false;
  bool givenUp_ = false;
  sys::UniqueFd granted_;
};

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
    QDBusConnection bus = SessionBus();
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

  // On a connection of its own, on a thread of its own: connecting to a system bus that never
  // answers would otherwise hold up the GUI thread (Qt connects a bus synchronously) or Qt's bus
  // thread, which every other connection needs. The answer is looked for here, not posted: the
  // thread may outlive this object and the application.
  void AskLoginManager() {
    const std::string address = PrivateBus::Address(PrivateBus::Kind::System);
    const auto answer = std::make_shared<LoginManagerAnswer>();
    try {
      std::thread([answer, address, who = QCoreApplication::applicationName().toStdString(),
                   why = SleepInhibitor::Reason().toStdString(), timeoutMs = callTimeoutMs_] {
        // Memory running out (an address-space limit) is an answer too: no inhibition.
        try {
          PrivateBus bus(address);
          answer->Give(bus.InhibitThroughLoginManager("sleep:idle", who, why, "block", timeoutMs));
        } catch (const std::bad_alloc&) {
          answer->Give(sys::UniqueFd());
        }
      }).detach();
    } catch (const std::exception&) {
      // No thread to be had (a process or memory limit): no inhibition this time.
      state_ = SleepInhibitor::State::Unavailable;
      if (abandoned_) Finish();
      return;
    }
    auto* look = new QTimer(this);
    const QDeadlineTimer deadline(callTimeoutMs_);
    connect(look, &QTimer::timeout, this, [this, look, answer, deadline] {
      std::optional<sys::UniqueFd> granted = answer->Take();
      if (!granted && !deadline.hasExpired()) return;
      look->deleteLater();
      // A silent bus: the inhibition is given up, and a late grant released where it arrives.
      if (!granted) answer->GiveUp();
      if (granted) loginManagerFd_ = std::move(*granted);
      state_ = loginManagerFd_.valid() ? SleepInhibitor::State::ByLoginManager
                                       : SleepInhibitor::State::Unavailable;
      if (abandoned_) Finish();
    });
    look->start(kLookEveryMs);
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
        SessionBus().send(QDBusMessage::createMethodCall(kPortalService, portalRequest_,
                                                         kPortalRequest, QStringLiteral("Close")));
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
  sys::UniqueFd loginManagerFd_;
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
