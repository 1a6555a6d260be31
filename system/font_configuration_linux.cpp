#include "system/font_configuration.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace sys {

FontConfigurationReadAhead::FontConfigurationReadAhead() {
  try {
    // The first FcInit of the process reads the configuration and makes it the current one;
    // every later caller (the toolkit's font database among them) finds it there.
    reader_ = std::thread([] { static_cast<void>(FcInit()); });
  } catch (const std::system_error&) {
    // A process limit refused the thread: the toolkit reads the configuration itself.
  }
}

FontConfigurationReadAhead::~FontConfigurationReadAhead() { Wait(); }

void FontConfigurationReadAhead::Wait() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace sys
