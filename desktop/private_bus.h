// A connection of its own to a message bus, over libdbus rather than Qt, for threads of their own:
// connecting and every call may wait as long as the bus does (a bus daemon that accepts and never
// answers makes them wait for good), so nothing here is ever used on the GUI thread, and Qt's own
// bus thread, which serves every connection of the process, never waits for it either.
#pragma once

#include <string>

#include "system/unique_fd.h"

struct DBusConnection;

namespace desktop {

class PrivateBus {
 public:
  enum class Kind { Session, System };

  // The bus's address, found as libdbus finds it: from the environment, else the well-known place
  // (the user's runtime folder for the session bus). "" when there is none to be found without
  // starting a bus.
  static std::string Address(Kind kind);

  // Connects to the bus at `address` and registers with it; Connected() tells whether both were
  // answered.
  explicit PrivateBus(const std::string& address);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Connected() const { return connection_ != nullptr; }

  // The login manager's Inhibit(what, who, why, mode): the descriptor that holds the inhibition
  // until it is closed, or an invalid one when the call failed or had no answer in timeoutMs.
  sys::UniqueFd InhibitThroughLoginManager(const std::string& what, const std::string& who,
                                                const std::string& why, const std::string& mode,
                                                int timeoutMs);

 private:
  DBusConnection* connection_ = nullptr;
};

}  // namespace desktop
