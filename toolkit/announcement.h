// A notice spoken by a screen reader without moving the keyboard focus: the end of a run, say.
#pragma once

#include <QString>
#include <QWidget>

namespace toolkit {

// An object the desktop's accessibility bus shows as a notification, which a screen reader
// speaks as it appears (Qt 6.4 has no announcement of its own). It takes no room and draws
// nothing: it only exists for the bus, as a child of a widget that is shown.
class Announcement final : public QWidget {
  Q_OBJECT

 public:
  explicit Announcement(QWidget* parent);

  // Says `text` once: the notice appears anew with `text` as its name (and stays, to be read
  // again, until the next one).
  void Announce(const QString& text);
};

}  // namespace toolkit
