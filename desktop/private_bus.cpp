/*
 * Opens a private libdbus connection to the system or session bus and makes the login manager's
 * Inhibit call on it, returning the granted descriptor. Address resolves the bus address. The
 * constructor leaves connection_ null unless both opening and registering succeed, and the Inhibit
 * call checks connection_ before sending. The destructor closes the private connection before
 * dropping its reference.
 */
#include "desktop/private_bus.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "desktop/bus_names.h"

namespace desktop {
namespace {

// A libdbus error, freed when it goes.
class BusError {
 public:
  BusError() { dbus_error_init(&error_); }
  ~BusError() { dbus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
  DBusError* get() { return &error_; }

 private:
  DBusError error_;
};

// An unset variable and one set to empty both give "", which the callers treat as no address.
std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string PrivateBus::Address(Kind kind) {
  if (kind == Kind::System) {
    const std::string address = FromEnvironment("DBUS_SYSTEM_BUS_ADDRESS");
    return address.empty() ? std::string(bus::kSystemBusDefaultAddress) : address;
  }
  std::string address = FromEnvironment("DBUS_SESSION_BUS_ADDRESS");
  if (!address.empty()) return address;
  const std::string runtime = FromEnvironment("XDG_RUNTIME_DIR");
  // The runtime folder's socket is used only when it exists and is a socket. For example,
  // XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus".
  struct stat socket {};
  if (!runtime.empty() && ::stat((runtime + "/bus").c_str(), &socket) == 0 &&
      S_ISSOCK(socket.st_mode)) {
    return "unix:path=" + runtime + "/bus";
  }
  // With an empty address the constructor tries nothing and stays disconnected.
  return {};
}

PrivateBus::PrivateBus(const std::string& address) {
  if (address.empty()) return;
  BusError error;
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), error.get());
  if (connection == nullptr) return;
  // A dropped bus then only fails calls on this connection instead of ending the process.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  // Registering waits for the bus's reply. On failure the half-made connection is closed and
  // released, so connection_ stays null.
  if (dbus_bus_register(connection, error.get()) == FALSE) {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return;
  }
  connection_ = connection;
}

PrivateBus::~PrivateBus() {
  if (connection_ == nullptr) return;
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

sys::UniqueFd PrivateBus::InhibitThroughLoginManager(const std::string& what,
                                                          const std::string& who,
                                                          const std::string& why,
                                                          const std::string& mode, int timeoutMs) {
  // Inhibit answers with a file descriptor, so a connection that cannot carry descriptors gets an
  // invalid result without any call being made.
  if (connection_ == nullptr ||
      dbus_connection_can_send_type(connection_, DBUS_TYPE_UNIX_FD) == FALSE) {
    return sys::UniqueFd();
  }
  DBusMessage* call = dbus_message_new_method_call(bus::kLoginService, bus::kLoginPath,
                                                   bus::kLoginManager, "Inhibit");
  if (call == nullptr) return sys::UniqueFd();
  const char* arguments[] = {what.c_str(), who.c_str(), why.c_str(), mode.c_str()};
  if (dbus_message_append_args(call, DBUS_TYPE_STRING, &arguments[0], DBUS_TYPE_STRING,
                               &arguments[1], DBUS_TYPE_STRING, &arguments[2], DBUS_TYPE_STRING,
                               &arguments[3], DBUS_TYPE_INVALID) == FALSE) {
    dbus_message_unref(call);
    return sys::UniqueFd();
  }
  BusError error;
  // Blocks this thread for up to timeoutMs. A null reply covers both an error reply and no reply
  // in time.
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(connection_, call, timeoutMs, error.get());
  dbus_message_unref(call);
  if (reply == nullptr) return sys::UniqueFd();
  int fd = -1;
  // The descriptor is a copy of the caller's own.
  if (dbus_message_get_args(reply, error.get(), DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID) ==
      FALSE) {
    // A reply without a descriptor argument yields -1, so the result is an invalid descriptor.
    fd = -1;
  }
  dbus_message_unref(reply);
  // With close-on-exec set, a child process started later does not keep a copy that would hold the
  // inhibition past this descriptor's close.
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return sys::UniqueFd(fd);
}

}  // namespace desktop
