#include "toolkit/drive_icons.h"

#include <QApplication>
#include <QStyle>

// The drawings live in a static library, whose resource registration the linker would drop
// unless something refers to it; Q_INIT_RESOURCE is that reference, and it has to stand outside
// every namespace.
static void RegisterDriveIconResources() { Q_INIT_RESOURCE(drive_icons); }

namespace platform {
namespace {

const char* ResourceOf(DriveType type) {
  switch (type) {
    case DriveType::Removable:
      return ":/drives/drive-removable.svg";
    case DriveType::Network:
      return ":/drives/drive-network.svg";
    case DriveType::CdRom:
      return ":/drives/drive-cdrom.svg";
    case DriveType::Ram:
      return ":/drives/drive-ram.svg";
    case DriveType::Fixed:
      break;
  }
  return ":/drives/drive-fixed.svg";
}

QStyle::StandardPixmap StandInOf(DriveType type) {
  switch (type) {
    case DriveType::Removable:
      return QStyle::SP_DriveFDIcon;
    case DriveType::Network:
      return QStyle::SP_DriveNetIcon;
    case DriveType::CdRom:
      return QStyle::SP_DriveCDIcon;
    case DriveType::Fixed:
    case DriveType::Ram:
      break;
  }
  return QStyle::SP_DriveHDIcon;
}

}  // namespace

QIcon DriveIcon(DriveType type) {
  static const bool registered = (RegisterDriveIconResources(), true);
  static_cast<void>(registered);
  // Whether the drawings can be drawn at all (Qt's SVG support is there) is asked once, not for
  // every drive of every picker.
  static const bool drawable =
      !QIcon(QString::fromLatin1(ResourceOf(DriveType::Fixed))).pixmap(QSize(16, 16)).isNull();
  if (drawable) return QIcon(QString::fromLatin1(ResourceOf(type)));
  return QApplication::style()->standardIcon(StandInOf(type));
}

}  // namespace platform
