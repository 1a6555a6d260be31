// Keeps the machine from suspending and the session from going idle while a run measures: through
// the desktop portal where one answers, otherwise through the login manager on the system bus,
// otherwise not at all, without a word. The portal is called asynchronously; the system bus is
// connected and the login manager called on a thread of their own. Each answer is waited for
// only so long, so an absent bus, a bus that never answers or a service that never answers costs
// the GUI thread nothing and the run only its inhibition.
#pragma once

#include <QString>

#include "desktop/bus_names.h"

namespace desktop {

class SleepInhibition;

class SleepInhibitor {
 public:
  enum class State {
    Released,        // nothing asked
    Asking,          // waiting for an answer
    ByPortal,        // held as a portal request
    ByLoginManager,  // held as the login manager's descriptor
    Unavailable,     // asked, and nobody could grant it
  };

  // The reason the desktop shows for the inhibition.
  static QString Reason();

  // callTimeoutMs bounds each bus call; after it a silent portal counts as absent.
  explicit SleepInhibitor(int callTimeoutMs = bus::kCallTimeoutMs);
  ~SleepInhibitor();  // releases
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Asks for the inhibition unless it is already asked for. parentWindow is the portal's window
  // identifier: "" or "x11:<hex window id>".
  void Acquire(const QString& parentWindow);
  // Lets it go: at once when held, or as soon as an outstanding answer arrives.
  void Release();

  State CurrentState() const;

 private:
  SleepInhibition* current_ = nullptr;  // owned until Release hands it its own end
  int callTimeoutMs_;
};

}  // namespace desktop
