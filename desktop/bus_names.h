// Every bus name, object path and interface Korvalo uses on the desktop's buses, and how long a
// call may wait for its answer.
#pragma once

namespace desktop::bus {

// Every call that waits for an answer gives up after this long: a silent service then counts
// as absent.
inline constexpr int kCallTimeoutMs = 10000;

// The desktop portal's inhibition, on the session bus.
inline constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr auto kPortalInhibit = "org.freedesktop.portal.Inhibit";
inline constexpr auto kPortalRequest = "org.freedesktop.portal.Request";
inline constexpr unsigned kPortalInhibitSuspend = 4;
inline constexpr unsigned kPortalInhibitIdle = 8;

// Where the system bus is when the environment does not say.
inline constexpr auto kSystemBusDefaultAddress = "unix:path=/var/run/dbus/system_bus_socket";
// The session bus address given to the program's every part when the bus did not answer at
// start-up: a kind of address no library knows, so every connection to it fails at once.
inline constexpr auto kLeftOutBusAddress = "korvalo-left-out:";
// How long start-up waits for the session bus to answer.
inline constexpr int kStartUpAnswerMs = 1000;

// The login manager's inhibition, on the system bus.
inline constexpr auto kLoginService = "org.freedesktop.login1";
inline constexpr auto kLoginPath = "/org/freedesktop/login1";
inline constexpr auto kLoginManager = "org.freedesktop.login1.Manager";

// Desktop notifications, on the session bus.
inline constexpr auto kNotificationsService = "org.freedesktop.Notifications";
inline constexpr auto kNotificationsPath = "/org/freedesktop/Notifications";
inline constexpr auto kNotificationsInterface = "org.freedesktop.Notifications";
inline constexpr auto kNotificationDefaultAction = "default";

// The taskbar's progress, a signal on the session bus.
inline constexpr auto kLauncherEntryPath = "/org/korvalo/Korvalo/LauncherEntry";
inline constexpr auto kLauncherEntryInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace desktop::bus
