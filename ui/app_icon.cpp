#include "ui/app_icon.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

// The images live in a static library, whose resource registration the linker would drop
// unless something refers to it; Q_INIT_RESOURCE is that reference. It declares its function
// in the enclosing namespace, so it has to stand outside every namespace.
static void RegisterIconResources() { Q_INIT_RESOURCE(icons); }

namespace ui {

QIcon ApplicationIcon(std::span<const int> sizes) {
  static const bool registered = (RegisterIconResources(), true);
  static_cast<void>(registered);
  QIcon icon;
  for (const int size : sizes) {
    // Read as PNG with the format's guessing off: a reader allowed to guess loads every image
    // plugin (and the libraries behind them) to ask it, even when told the format.
    QImageReader reader(QStringLiteral(":/icons/korvalo-%1.png").arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    icon.addPixmap(QPixmap::fromImage(reader.read()));
  }
  return icon;
}

}  // namespace ui
