// The system's font configuration (fontconfig's files and font caches), read ahead of the first
// text, on a thread of its own.
#pragma once

#include <thread>

namespace sys {

// Reads the font configuration while the program goes on starting (connecting the display and
// the session bus, building its windows), so that the first text laid out finds it read instead
// of reading it then: parsing the configuration files is most of a window's first text layout.
// Wait() returns once it is read; so does the destructor. Where no thread can be had, nothing is
// read ahead and the first text reads the configuration as before.
class FontConfigurationReadAhead {
 public:
  FontConfigurationReadAhead();
  ~FontConfigurationReadAhead();
  FontConfigurationReadAhead(const FontConfigurationReadAhead&) = delete;
  FontConfigurationReadAhead& operator=(const FontConfigurationReadAhead&) = delete;

  // Returns once the configuration is read (at once when it was read, or nothing was read ahead).
  // Call it before anything else can read the configuration: a second reader meanwhile would
  // read it all again.
  void Wait();

 private:
  std::thread reader_;
};

}  // namespace sys
