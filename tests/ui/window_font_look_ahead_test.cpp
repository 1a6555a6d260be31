// The window font looked up ahead: once the look-ahead has run, building and drawing the main
// window asks the font library for no stand-in font on the GUI thread. Asking (FcFontSort, which
// the toolkit calls for each family and script it has no answer for) is counted by thread through
// a definition of our own that hands each call on to the font library's.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <QtTest>
#include <atomic>
#include <thread>

#include "main_window_setup.h"
#include "support/application_test_main.h"
#include "toolkit/font_setup.h"

namespace {

std::thread::id g_guiThread;
std::atomic<int> g_guiSorts{0};
std::atomic<int> g_otherSorts{0};

}  // namespace

extern "C" FcFontSet* FcFontSort(FcConfig* config, FcPattern* pattern, FcBool trim,
                                 FcCharSet** charset, FcResult* result) {
  using Sort = FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*);
  static const auto library = reinterpret_cast<Sort>(::dlsym(RTLD_NEXT, "FcFontSort"));
  ++(std::this_thread::get_id() == g_guiThread ? g_guiSorts : g_otherSorts);
  return library(config, pattern, trim, charset, result);
}

class WindowFontLookAheadTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowAsksNothingOnTheGuiThread();
};

void WindowFontLookAheadTest::theWindowAsksNothingOnTheGuiThread() {
  g_guiThread = std::this_thread::get_id();
  {
    toolkit::WindowFontLookAhead lookAhead;
    lookAhead.Wait();
  }
  QVERIFY2(g_otherSorts > 0, "the look-ahead asked for nothing");
  QCOMPARE(g_guiSorts.load(), 0);

  testing_support::MainWindowSetup setup;
  static_cast<void>(setup.form().grab());
  QCOMPARE(g_guiSorts.load(), 0);
}

KORVALO_APPLICATION_TEST_MAIN(WindowFontLookAheadTest)
#include "window_font_look_ahead_test.moc"
