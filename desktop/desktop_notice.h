// A desktop notification through the notification service on the session bus. Activating it
// (clicking it) emits Activated. Every call is asynchronous; without a bus or a service nothing
// is shown and nothing waits.
#pragma once

#include <QObject>
#include <QString>

#include "desktop/bus_names.h"

namespace desktop {

class DesktopNotice : public QObject {
  Q_OBJECT

 public:
  // appName and iconName as the service shows them; desktopEntry names the desktop file without
  // ".desktop" (may be empty). callTimeoutMs bounds the wait for the service's answer.
  DesktopNotice(const QString& appName, const QString& iconName, const QString& desktopEntry,
                QObject* parent = nullptr, int callTimeoutMs = bus::kCallTimeoutMs);

  // Shows a notice, replacing this object's earlier one while that is still on screen.
  void Show(const QString& summary, const QString& body);
  // A notice of this object's is on screen, as far as the service has told.
  bool OnScreen() const { return shownId_ != 0; }

 signals:
  // The user activated the shown notice. activationToken lets the window come to the front on
  // desktops that ask for one (empty otherwise).
  void Activated(const QString& activationToken);

 private slots:
  void OnShown(uint id);
  void OnActionInvoked(uint id, const QString& actionKey);
  void OnActivationToken(uint id, const QString& token);
  void OnClosed(uint id, uint reason);

 private:
  void Listen();

  QString appName_;
  QString iconName_;
  QString desktopEntry_;
  bool listening_ = false;
  uint shownId_ = 0;  // the service's id of the notice on screen, 0 for none
  QString activationToken_;
  int callTimeoutMs_;
};

}  // namespace desktop
