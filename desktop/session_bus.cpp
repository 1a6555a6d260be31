#include "desktop/session_bus.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/bus_names.h"
#include "desktop/private_bus.h"

namespace desktop {
namespace {

// A bus that answers connects in a millisecond or two; the first caller waits this long at most.
constexpr auto kFirstUseWait = std::chrono::milliseconds(50);

// Shared with threads that may outlive main(): made once, never destroyed.
struct Connecting {
  enum class State { NotAsked, Connecting, Connected, Absent };
  std::mutex mutex;
  std::condition_variable settled;
  State state = State::NotAsked;
  bool firstUseWaited = false;  // the first SessionBus() waits for the connection, later ones not
};

Connecting& SessionConnecting() {
  static Connecting* const connecting = new Connecting;
  return *connecting;
}

// Has Qt connect the bus on a thread of its own, unless that was done; called with the mutex held.
void StartConnecting(Connecting& connecting) {
  if (connecting.state != Connecting::State::NotAsked) return;
  connecting.state = Connecting::State::Connecting;
  try {
    std::thread([&connecting] {
      // Qt connects the bus in its bus thread while this one waits, however long it takes.
      const bool connected = QDBusConnection::sessionBus().isConnected();
      const std::lock_guard done(connecting.mutex);
      connecting.state = connected ? Connecting::State::Connected : Connecting::State::Absent;
      connecting.settled.notify_all();
    }).detach();
  } catch (const std::exception&) {
    connecting.state = Connecting::State::Absent;
  }
}

}  // namespace

struct SessionBusQuestion::Answer {
  std::mutex mutex;
  std::condition_variable given;
  bool answered = false;
  bool connected = false;
};

SessionBusQuestion::SessionBusQuestion(int timeoutMs)
    : deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
  try {
    auto answer = std::make_shared<Answer>();
    // Finding the bus looks at the user's runtime folder: that too on the asking thread.
    std::thread([answer] {
      const std::string address = PrivateBus::Address(PrivateBus::Kind::Session);
      const bool connected = !address.empty() && PrivateBus(address).Connected();
      const std::lock_guard lock(answer->mutex);
      answer->answered = true;
      answer->connected = connected;
      answer->given.notify_all();
    }).detach();
    answer_ = std::move(answer);
  } catch (const std::exception&) {
    // No thread to ask with: Qt will find out, as it would without the question.
  }
}

SessionBusCheck SessionBusQuestion::LeaveOutIfSilent() {
  if (!answer_) return SessionBusCheck::NoBus;
  std::unique_lock lock(answer_->mutex);
  if (answer_->given.wait_until(lock, deadline_, [this] { return answer_->answered; })) {
    return answer_->connected ? SessionBusCheck::Answered : SessionBusCheck::NoBus;
  }
  // The asking thread stays behind, waiting on the silent bus; everyone else now fails at once.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus::kLeftOutBusAddress, 1);
  return SessionBusCheck::LeftOut;
}

void ConnectSessionBusAhead() {
  Connecting& connecting = SessionConnecting();
  const std::lock_guard lock(connecting.mutex);
  StartConnecting(connecting);
}

QDBusConnection SessionBus() {
  Connecting& connecting = SessionConnecting();
  std::unique_lock lock(connecting.mutex);
  StartConnecting(connecting);
  if (!connecting.firstUseWaited) {
    connecting.firstUseWaited = true;
    connecting.settled.wait_for(lock, kFirstUseWait, [&connecting] {
      return connecting.state != Connecting::State::Connecting;
    });
  }
  if (connecting.state != Connecting::State::Connected) return QDBusConnection(QString());
  lock.unlock();
  return QDBusConnection::sessionBus();
}

bool SessionBusStillConnecting() {
  Connecting& connecting = SessionConnecting();
  const std::lock_guard lock(connecting.mutex);
  return connecting.state == Connecting::State::Connecting;
}

}  // namespace desktop
