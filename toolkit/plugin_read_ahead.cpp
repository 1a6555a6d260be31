#include "toolkit/plugin_read_ahead.h"

#include <QIcon>
#include <QImageReader>
#include <system_error>
#include <utility>

namespace toolkit {

PluginReadAhead::PluginReadAhead(QString svgIconFile) {
  try {
    loader_ = std::thread([file = std::move(svgIconFile)] {
      // The drive pickers come first in the window, the menu bar last.
      static_cast<void>(QIcon(file));
      // Listing the formats loads every image-format plugin.
      static_cast<void>(QImageReader::supportedImageFormats());
    });
  } catch (const std::system_error&) {
    // A process limit refused the thread: the GUI thread loads them itself.
  }
}

PluginReadAhead::~PluginReadAhead() {
  if (loader_.joinable()) loader_.join();
}

}  // namespace toolkit
