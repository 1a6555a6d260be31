// Sets the environment variables the user's locale is read from, restoring them (and
// announcing the change to the application) when it goes.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <optional>
#include <utility>
#include <vector>

namespace testing_support {

// Saves LC_ALL, LC_NUMERIC and LANG at construction, each as its value or as unset, and on
// destruction writes each one back, unsetting those that were unset, then sends a LocaleChange
// event to the application instance so it reads the locale again. Set treats an empty value as
// unsetting the variable. Set does not announce the change itself, so a test calls Announce after
// its Set calls.
class ScopedLocaleEnvironment {
 public:
  ScopedLocaleEnvironment() {
    for (const char* name : kNames) saved_.emplace_back(name, Read(name));
  }
  ~ScopedLocaleEnvironment() {
    for (const auto& [name, value] : saved_) Write(name, value);
    Announce();
  }
  static void Set(const char* name, const QByteArray& value) {
    Write(name, value.isEmpty() ? std::nullopt : std::optional<QByteArray>(value));
  }
  static void Announce() {
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
  static std::optional<QByteArray> Read(const char* name) {
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                           : std::nullopt;
  }
  static void Write(const char* name, const std::optional<QByteArray>& value) {
    if (value) {
      qputenv(name, *value);
    } else {
      qunsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

}  // namespace testing_support
