// The font configuration read ahead: once Wait() returns, the configuration is the process's
// current one, so the toolkit's own first FcInit (when it lays out its first text) reads no file.
// Watched on a configuration file of the test's own, named by FONTCONFIG_FILE, which lists no
// font folder: nothing is scanned, and no cache is written anywhere.
#include "system/font_configuration.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"
#include "system/unique_fd.h"

namespace {

// How many times the watched file was opened since the last call.
int OpensSince(int watch) {
  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got <= 0) return opens;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

TEST(FontConfigurationTest, ReadAheadLeavesNothingForTheToolkitToRead) {
  const testing_support::TempDir folder;
  const auto file = folder / "fonts.conf";
  std::ofstream(file) << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <cachedir>"
                      << (folder / "cache").string() << "</cachedir>\n</fontconfig>\n";
  ASSERT_EQ(::setenv("FONTCONFIG_FILE", file.c_str(), 1), 0);
  const sys::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(watch.get(), 0);
  ASSERT_GE(::inotify_add_watch(watch.get(), file.c_str(), IN_OPEN), 0);

  sys::FontConfigurationReadAhead readAhead;
  readAhead.Wait();
  EXPECT_GE(OpensSince(watch.get()), 1) << "Wait() returned before the configuration was read";

  // What the toolkit's font database calls first.
  EXPECT_TRUE(FcInit());
  EXPECT_EQ(OpensSince(watch.get()), 0) << "the configuration read ahead was not the current one";
  ::unsetenv("FONTCONFIG_FILE");
}

}  // namespace
