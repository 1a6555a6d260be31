/*
 * Carries a measuring command from its places to its exit status. PlaceOrEnd checks the places or
 * ends the process. The constructor hooks the history's recorder into the core. WaitWhile pumps
 * the message loop until the measurement ends, stopping it once on a signal or a gone reader.
 * WaitForRemovals, FinishHistory and EndStatus settle what is left. The core, its recorder and the
 * loop all live on this thread, while the signal thread learns the work files as the loop runs.
 */
#include "cli/terminal_measurement.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cli/exit_status.h"
#include "cli/work_files_left.h"
#include "drives/zfs_module.h"
#include "history/history_writer.h"
#include "system/block_freeing.h"
#include "system/drive_answer.h"

namespace cli {
namespace {

// How often the loop looks for a signal, and for the results' reader, between the core's own
// messages and ticks.
constexpr std::chrono::milliseconds kSignalLookEvery{100};

}  // namespace

// Refused places return kUsage after saying the message. Any outcome other than Ready or Refused
// ends the process through _Exit: with the signal's status when stopped, kDriveNotAnswering
// otherwise.
PlacedOrEnded PlaceOrEnd(const std::vector<Place>& wanted, bool rowNamed,
                         sys::StopSignals& signals, const Console& console) {
  // Work files are removed and freed off this thread, even where a limit refuses new threads.
  sys::KeepFreeingThread();
  PlacedOrEnded placed;
  // The check gets the drive answer timeout and a predicate that turns true once any signal has
  // arrived.
  placed.places = PlaceRows(wanted, drives::HostDriveTable(),
                            std::chrono::milliseconds(sys::DriveAnswerMs()),
                            [&signals] { return signals.Received() != 0; }, console.Language(),
                            rowNamed);
  if (placed.places.outcome == RowPlaces::Outcome::Refused) {
    console.Say(placed.places.message);
    placed.status = kUsage;
  } else if (placed.places.outcome != RowPlaces::Outcome::Ready) {
    // The check may still wait on its drive: the process ends here, with no exit-time work that
    // could wait on that thread.
    if (!placed.places.message.empty()) console.Say(placed.places.message);
    // _Exit skips stdio's own flushing, so without this the message just said could be lost.
    std::fflush(nullptr);
    std::_Exit(placed.places.outcome == RowPlaces::Outcome::Stopped
                   ? sys::StatusAfterSignal(signals.Received())
                   : kDriveNotAnswering);
  }
  return placed;
}

TerminalMeasurement::TerminalMeasurement(bool noHistory, const history::Provenance& provenance,
                                         const Console& console) {
  std::string path;
  if (!noHistory) {
    path = history::HistoryFilePath();
    if (path.empty()) {
      console.Say(console.Pick(
          "データフォルダー ($XDG_DATA_HOME、$HOME) がないため、この測定は履歴に残りません",
          "no data folder ($XDG_DATA_HOME, $HOME): the history keeps nothing of this run"));
    }
  }
  // kept_ follows the path, which is empty under --no-history or without a data folder; the core's
  // recorder is given that empty path all the same.
  kept_ = !path.empty();
  core_.KeepHistory({std::move(path), provenance, drives::ZfsModuleVersion("/sys"),
                     history::WriterVoice{"korvalo-cli", console.Language()}});
}

Stopping TerminalMeasurement::WaitWhile(const std::function<bool()>& measuring,
                                        const std::function<void()>& stop,
                                        sys::StopSignals& signals, const Console& console) {
  Stopping stopping;
  // A gone reader of stdout counts as a stop request just as a signal does.
  const auto stopAsked = [&] {
    return signals.Received() != 0 || console.Out().ReaderGone();
  };
  // stopNew is true only until the first stop is recorded, so stop runs at most once; if a signal
  // and a gone reader come together, the signal wins and readerGone stays false.
  const auto stopNew = [&] { return stopping.signal == 0 && !stopping.readerGone && stopAsked(); };
  while (measuring()) {
    // The predicate is looked at again at least every kSignalLookEvery, so a signal is noticed
    // even while the core posts nothing.
    loop_.PumpUntil([&] { return !measuring() || stopNew(); }, kSignalLookEvery);
    if (stopNew()) {
      stopping.signal = signals.Received();
      stopping.readerGone = stopping.signal == 0;
      stop();
    }
    // Sent on every pass, so the signal thread's list follows the core's work files as they appear
    // or go.
    signals.KeepFilesToRemove(core_.WorkFiles());
  }
  return stopping;
}

void TerminalMeasurement::WaitForRemovals(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    sys::WaitForPendingDeletions(path.c_str(), sys::DriveAnswerMs());
  }
}

bool TerminalMeasurement::FinishHistory() {
  // WriteOutstanding returns how many records are still unwritten; zero means every one reached
  // the file.
  const std::size_t left = core_.Recorder()->WriteOutstanding();
  // The writer's last answers, posted to this thread.
  loop_.PumpUntil([] { return false; }, std::chrono::milliseconds(0));
  return left == 0;
}

int TerminalMeasurement::EndStatus(int status, const Stopping& stopping, const Console& console) {
  // Each later check overrides the earlier ones: a left work file outranks a gone reader, which
  // outranks a signal, which outranks the command's own status. SayWorkFilesLeft is called
  // whatever came before.
  if (stopping.signal != 0) status = sys::StatusAfterSignal(stopping.signal);
  if (stopping.readerGone) status = kOutputGone;
  if (SayWorkFilesLeft(console)) status = kFileLeft;
  return status;
}

}  // namespace cli
