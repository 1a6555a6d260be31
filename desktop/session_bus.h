// The session bus as the program uses it, without the GUI thread ever waiting on it.
//
// Qt connects a bus at its first use, in the thread that uses it first, and waits for the bus's
// answer for good: a session bus daemon that accepts and never answers would freeze whatever
// thread asked. So the program first asks the bus itself, on a thread of its own, at start-up
// (LeaveOutSilentSessionBus); a bus that does not answer in time is left out for the rest of the
// run, for Qt's own uses of it too (accessibility, menus). Then the desktop's services connect
// it off the GUI thread (SessionBus).
#pragma once

#include <QDBusConnection>

namespace desktop {

// Whether the session bus answered when asked at start-up.
enum class SessionBusCheck {
  Answered,  // it answered: it is used
  NoBus,     // there is none to ask (none found, or it refused at once)
  LeftOut,   // it did not answer within the time: no part of the program will use it
};

// Asks the session bus for an answer, waiting at most timeoutMs; a bus that gives none is left out
// for the rest of the run: the address is made one that fails at once. Call first thing in the
// program, before the toolkit starts threads of its own (it changes the environment).
SessionBusCheck LeaveOutSilentSessionBus(int timeoutMs);

// The session bus once it is connected; a disconnected connection while it is not (yet): no bus,
// or one still being connected. The first call connects it on a thread of its own and waits a few
// milliseconds at most, so a bus that answers is there from the first call on. Call on the GUI
// thread once the application object exists.
QDBusConnection SessionBus();

// Whether Qt is still connecting the session bus for SessionBus: a bus that stopped answering
// in between. Qt's bus thread then never ends, and the toolkit waits for it at program exit.
bool SessionBusStillConnecting();

}  // namespace desktop
