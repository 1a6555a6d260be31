// The session bus as the program uses it, without the GUI thread ever waiting on it.
//
// Qt connects a bus at its first use, in the thread that uses it first, and waits for the bus's
// answer for good: a session bus daemon that accepts and never answers would freeze whatever
// thread asked. So the program first asks the bus itself, on a thread of its own, at start-up
// (SessionBusQuestion); a bus that does not answer in time is left out for the rest of the run,
// for Qt's own uses of it too (accessibility, menus). Then the desktop's services connect it off
// the GUI thread (SessionBus).
#pragma once

#include <QDBusConnection>
#include <chrono>
#include <memory>

namespace desktop {

// Whether the session bus answered when asked at start-up.
enum class SessionBusCheck {
  Answered,  // it answered: it is used
  NoBus,     // there is none to ask (none found, or it refused at once)
  LeftOut,   // it did not answer within the time: no part of the program will use it
};

// The session bus asked for an answer at start-up, on a thread of its own from construction on,
// so that the program goes on starting meanwhile. Construct it first thing in the program; call
// LeaveOutIfSilent before anything can use the session bus (the toolkit's accessibility connects
// it at the first widget's name or showing, its menus at the first menu bar), and before threads
// that read the environment run: a bus left out is left out by changing the environment.
class SessionBusQuestion {
 public:
  // Asks; the answer is waited for until timeoutMs after this at most.
  explicit SessionBusQuestion(int timeoutMs);
  SessionBusQuestion(const SessionBusQuestion&) = delete;
  SessionBusQuestion& operator=(const SessionBusQuestion&) = delete;

  // Waits for the answer, at most until timeoutMs after the asking; a bus that gave none by then
  // is left out for the rest of the run: its address is made one that fails at once.
  SessionBusCheck LeaveOutIfSilent();

 private:
  struct Answer;
  std::shared_ptr<Answer> answer_;  // none when no thread could ask
  std::chrono::steady_clock::time_point deadline_;
};

// The session bus once it is connected; a disconnected connection while it is not (yet): no bus,
// or one still being connected. The first call connects it on a thread of its own and waits a few
// milliseconds at most, so a bus that answers is there from the first call on. Call on the GUI
// thread once the application object exists.
QDBusConnection SessionBus();

// Has Qt start connecting the session bus for SessionBus on a thread of its own, and returns at
// once: the toolkit's own first use of the bus (accessibility) then finds it connected, or being
// connected, instead of connecting it then on the GUI thread. Call once the session bus answered
// the start-up question (a bus that did not is never connected), with the application object.
void ConnectSessionBusAhead();

// Whether Qt is still connecting the session bus for SessionBus: a bus that stopped answering
// in between. Qt's bus thread then never ends, and the toolkit waits for it at program exit.
bool SessionBusStillConnecting();

}  // namespace desktop
