#include "toolkit/drive_icons.h"

#include <QApplication>
#include <QStyle>

// The drawings live in a static library, whose resource registration the linker would drop
// unless something refers to it; Q_INIT_RESOURCE is that reference, and it has to stand outside
// every namespace.
static void RegisterDriveIconResources() { Q_INIT_RESOURCE(drive_icons); }

namespace toolkit {
namespace {

const char* ResourceOf(drives::DriveType type) {
  switch (type) {
    case drives::DriveType::Removable:
      return ":/drives/drive-removable.svg";
    case drives::DriveType::Network:
      return ":/drives/drive-network.svg";
    case drives::DriveType::CdRom:
      return ":/drives/drive-cdrom.svg";
    case drives::DriveType::Ram:
      return ":/drives/drive-ram.svg";
    case drives::DriveType::Fixed:
      break;
  }
  return ":/drives/drive-fixed.svg";
}

QStyle::StandardPixmap StandInOf(drives::DriveType type) {
  switch (type) {
    case drives::DriveType::Removable:
      return QStyle::SP_DriveFDIcon;
    case drives::DriveType::Network:
      return QStyle::SP_DriveNetIcon;
    case drives::DriveType::CdRom:
      return QStyle::SP_DriveCDIcon;
    case drives::DriveType::Fixed:
    case drives::DriveType::Ram:
      break;
  }
  return QStyle::SP_DriveHDIcon;
}

// The drawings' resources, registered at the first use.
void RegisterResources() {
  static const bool registered = (RegisterDriveIconResources(), true);
  static_cast<void>(registered);
}

const QIcon& FixedDiskDrawing() {
  static const QIcon icon(FixedDiskDrawingFile());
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
template <drives::DriveType kType>
const QIcon& SharedIcon() {
  static const QIcon icon = !Drawable() ? QApplication::style()->standardIcon(StandInOf(kType))
                            : kType == drives::DriveType::Fixed ? FixedDiskDrawing()
                                                        : QIcon(QString::fromLatin1(ResourceOf(kType)));
  return icon;
}

}  // namespace

QIcon DriveIcon(drives::DriveType type) {
  RegisterResources();
  switch (type) {
    case drives::DriveType::Removable:
      return SharedIcon<drives::DriveType::Removable>();
    case drives::DriveType::Network:
      return SharedIcon<drives::DriveType::Network>();
    case drives::DriveType::CdRom:
      return SharedIcon<drives::DriveType::CdRom>();
    case drives::DriveType::Ram:
      return SharedIcon<drives::DriveType::Ram>();
    case drives::DriveType::Fixed:
      break;
  }
  return SharedIcon<drives::DriveType::Fixed>();
}

QString FixedDiskDrawingFile() {
  RegisterResources();
  return QString::fromLatin1(ResourceOf(drives::DriveType::Fixed));
}

}  // namespace toolkit
