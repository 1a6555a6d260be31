#include "toolkit/announcement.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace toolkit {
namespace {

QAccessibleInterface* AnnouncementFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(Announcement::staticMetaObject.className())) return nullptr;
  auto* notice = qobject_cast<QWidget*>(object);
  return notice != nullptr ? new QAccessibleWidget(notice, QAccessible::Notification) : nullptr;
}

}  // namespace

Announcement::Announcement(QWidget* parent) : QWidget(parent) {
  // Before any accessible side of the notice is made, which is then kept for its life.
  QAccessible::installFactory(AnnouncementFactory);
  setObjectName(QStringLiteral("Announcement"));
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(0, 0, 0, 0);
  hide();
}

void Announcement::Announce(const QString& text) {
  // A screen reader speaks a notification when it starts to show; one already showing is hidden
  // first, so that the same text twice is said twice.
  hide();
  setAccessibleName(text);
  show();
}

}  // namespace toolkit
