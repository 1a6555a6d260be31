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

const QIcon& FixedDiskDrawing() {
  static const QIcon icon(QString::fromLatin1(ResourceOf(DriveType::Fixed)));
  return icon;
}

// Whether the drawings can be drawn at all (Qt's SVG support is there), asked once, with the
// fixed disk's drawing at the pickers' size, which that icon then keeps.
bool Drawable() {
  static const bool drawable = !FixedDiskDrawing().pixmap(QSize(16, 16)).isNull();
  return drawable;
}

// The icon of one type, made when first asked for and shared from then on: each drawing is read
// once, and drawn once for each size the pickers ask for.
template <DriveType kType>
const QIcon& SharedIcon() {
  static const QIcon icon = !Drawable() ? QApplication::style()->standardIcon(StandInOf(kType))
                            : kType == DriveType::Fixed ? FixedDiskDrawing()
                                                        : QIcon(QString::fromLatin1(ResourceOf(kType)));
  return icon;
}

}  // namespace

QIcon DriveIcon(DriveType type) {
  static const bool registered = (RegisterDriveIconResources(), true);
  static_cast<void>(registered);
  switch (type) {
    case DriveType::Removable:
      return SharedIcon<DriveType::Removable>();
    case DriveType::Network:
      return SharedIcon<DriveType::Network>();
    case DriveType::CdRom:
      return SharedIcon<DriveType::CdRom>();
    case DriveType::Ram:
      return SharedIcon<DriveType::Ram>();
    case DriveType::Fixed:
      break;
  }
  return SharedIcon<DriveType::Fixed>();
}

}  // namespace platform
