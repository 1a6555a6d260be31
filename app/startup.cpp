#include "app/startup.h"

#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/version.h"
#include "toolkit/after_first_paint.h"
#include "toolkit/application.h"
#include "toolkit/drive_icons.h"
#include "desktop/desktop_companion.h"
#include "desktop/session_bus.h"
#include "toolkit/ending_signals.h"
#include "toolkit/font_setup.h"
#include "toolkit/form.h"
#include "toolkit/off_thread.h"
#include "toolkit/plugin_read_ahead.h"
#include "core/measuring_core.h"
#include "drives/zfs_module.h"
#include "toolkit/qt_message_queue.h"
#include "toolkit/qt_ticker.h"
#include "ui/aboutform.h"
#include "ui/app_icon.h"
#include "ui/mainform.h"
#include "ui/run_history.h"
#include "ui/run_views.h"
#include "history/history_writer.h"
#include "history/history_record.h"
#include "system/block_freeing.h"
#include "system/font_configuration.h"

namespace app {
namespace {

// Should the GUI thread not end the program at a signal, the signal thread removes the work files
// of the workers and the deep-queue session still running itself: it is told them whenever they
// change.
class WorkFilesForSignals final : public run::RunListener {
 public:
  WorkFilesForSignals(core::MeasuringCore& core, toolkit::EndingSignals& endingSignals)
      : core_(core), signals_(endingSignals) {
    rows_ = core_.Listen(*this);
    session_ = core_.Listen(core::SessionCalls{
        [this] { Tell(); }, {}, {}, [this](const run::QueueSessionEnd&) { Tell(); }});
  }
  WorkFilesForSignals(const WorkFilesForSignals&) = delete;
  WorkFilesForSignals& operator=(const WorkFilesForSignals&) = delete;

  void RowStarted(int /*number*/) override { Tell(); }
  void RowEnded(int /*number*/, run::RowEnd /*how*/, bool /*runEnded*/) override { Tell(); }

 private:
  void Tell() { signals_.KeepFilesToRemove(core_.WorkFiles()); }

  core::MeasuringCore& core_;
  toolkit::EndingSignals& signals_;
  core::Listening rows_;
  core::Listening session_;
};

}  // namespace

int RunProgram(int argc, char** argv, const std::function<void(TfrmMain&)>& onShown) {
  // First, before any thread exists: the ending signals are taken by a thread of their own.
  toolkit::EndingSignals endingSignals;
  // The font configuration is read on a thread of its own meanwhile: the display's connection
  // mostly waits, and the window's first text needs it.
  sys::FontConfigurationReadAhead fontConfiguration;
  // The session bus is asked now and its answer waited for only before the first use of the bus,
  // below: the toolkit's application object connects the display, not the bus, so the two answers
  // come in together rather than one after the other.
  desktop::SessionBusQuestion sessionBus(desktop::bus::kStartUpAnswerMs);
  toolkit::Application application(argc, argv);
  try {
    application.Initialize();
    application.KeepPaintingThreads();
    // Work files are removed and freed off the GUI thread, even where a limit refuses new threads.
    sys::KeepFreeingThread();
    // SIGTERM, SIGINT, SIGHUP and SIGQUIT close the main window as its close box does.
    endingSignals.Watch([] {
      if (frmMain != nullptr) frmMain->close();
    });
    application.SetTitle(QStringLiteral("Korvalo"));
    // The windows speak Japanese; so do the toolkit's own dialogs and menus in them.
    application.UseToolkitLanguage(QStringLiteral("ja"));
    QApplication::setWindowIcon(ui::ApplicationIcon(ui::kTitleBarIconSizes));
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(korvalo::kAppId.data(), static_cast<qsizetype>(korvalo::kAppId.size())));
    fontConfiguration.Wait();
    // A session bus that has not answered by now is left out, before anything (the toolkit's
    // accessibility and menus, the desktop's services) uses it, and while no thread of the
    // program's own reads the environment. One that answered is connected for the toolkit while
    // the window is built, whose first accessibility event would otherwise wait for it.
    if (sessionBus.LeaveOutIfSilent() == desktop::SessionBusCheck::Answered) {
      desktop::ConnectSessionBusAhead();
    }
    // The plugins the window's first picture needs are loaded by another thread meanwhile.
    const toolkit::PluginReadAhead plugins(toolkit::FixedDiskDrawingFile());
    toolkit::RegisterFontSubstitutes();
    // While the GUI thread builds the window, another looks up the fonts its texts will need.
    toolkit::WindowFontLookAhead windowFontLookAhead;

    // What measures, on the GUI thread: the workers' end messages, the history's answers and the
    // tickers' ticks come through the toolkit's event loop. It outlives every window.
    toolkit::QtMessageQueue coreQueue;
    core::MeasuringCore core(coreQueue,
                             [] { return std::make_unique<toolkit::QtTicker>(); });
    const std::unique_ptr<TfrmMain> mainForm = toolkit::CreateForm<TfrmMain>(core);
    windowFontLookAhead.Wait();
    frmMain = mainForm.get();
    const auto aboutForm = std::make_unique<TfrmAbout>(mainForm.get());
    frmAbout = aboutForm.get();
    // The views of the run and the deep-queue session, each a listener of the core: the window's
    // own first.
    const ui::ViewRegistration windowViews = ui::ConnectViews(*mainForm);
    const WorkFilesForSignals workFiles(core, endingSignals);
    // The desktop learns of runs: the machine stays awake, the taskbar shows the progress, and a
    // long run that ends unseen leaves a notice. Destroyed before the window, releasing all.
    desktop::DesktopCompanion desktop(mainForm.get());
    desktop.Follow(core);
    // Every reported row and every deep-queue session that ends goes into the run history in the
    // user's data folder; the recorder is told after every view, and what the history answers
    // shows in the window.
    history::RunRecorder& recorder = core.KeepHistory(
        {history::HistoryFilePath(),
         history::ThisProvenance(),
         drives::ZfsModuleVersion("/sys"),
         {}});
    ui::RunHistory runHistory(*mainForm, recorder);
    endingSignals.SetLastWords(recorder.LastWords());

    mainForm->show();
    // Once the window is on screen: the icon's other sizes (for task lists and larger scales),
    // and the busy cursor for the first run.
    toolkit::AfterFirstPaint(*mainForm, [&application] {
      QApplication::setWindowIcon(ui::ApplicationIcon());
      application.LoadBusyCursor();
    });
    if (onShown) onShown(*mainForm);
    application.Run();
    // However the program ends from here (a signal, workers still running, work waiting on a
    // dead drive: each ends the process without destructors), the records handed to the history
    // are written first or said on stderr. After a signal only for as long as the signal thread
    // leaves; should it end the process first, it says them.
    recorder.WriteOutstanding(std::min<std::chrono::milliseconds>(
        endingSignals.TimeLeft(), history::HistoryWriter::kDrainTime));
    // Ended by a signal: the window has removed the work files; the process ends as killed by it.
    endingSignals.RaiseIfReceived();
    // Workers and a session still running end with the process, here, before any destructor
    // could race them.
    core.EndProcessIfRunning();
    // So does work still waiting on a drive that stopped answering (the save, the save dialog's
    // look at a path), and a session bus that stopped answering while Qt connected it: Qt would
    // wait for its bus thread at exit for good.
    if (toolkit::OffThreadWorkStillRunning() || desktop::SessionBusStillConnecting()) {
      std::fflush(nullptr);
      std::_Exit(EXIT_SUCCESS);
    }
    frmAbout = nullptr;
    frmMain = nullptr;
  } catch (...) {
    toolkit::ShowCurrentException();
  }
  return 0;
}

}  // namespace app
