#include "toolkit/file_saving.h"

#include <QFile>
#include <utility>

#include "system/drive_answer.h"
#include "system/message_box.h"
#include "system/save_file.h"
#include "toolkit/off_thread.h"
#include "wording/save_failure.h"

namespace toolkit {
namespace {

// The save itself, for a thread of its own. Opened as a plain open would open it; an owned file
// is then replaced in one step, so a failed save leaves its old contents as they were, and any
// other is written as it is.
std::function<SaveOutcome()> SaveWork(const ChosenFile& file, SaveBytes bytes) {
  return [path = QFile::encodeName(file.path).toStdString(), bytes = std::move(bytes)] {
    sys::FileSave save(path);
    if (!save.IsOpen()) return SaveOutcome::NotOpened;
    return bytes && save.Commit(*bytes) ? SaveOutcome::Saved : SaveOutcome::NotWritten;
  };
}

// Past the deadline the save goes on alone, for as long as the drive keeps it: it counts as a
// failed write.
SaveOutcome OutcomeOf(const std::optional<SaveOutcome>& settled) {
  return settled.value_or(SaveOutcome::NotWritten);
}

}  // namespace

SaveOutcome SaveChosenFile(const ChosenFile& file, SaveBytes bytes) {
  if (!file.answered) return SaveOutcome::NotWritten;
  return OutcomeOf(RunOffGuiThread<SaveOutcome>(SaveWork(file, std::move(bytes)), sys::DriveAnswerMs()));
}

void SaveChosenFileInBackground(QObject* owner, const ChosenFile& file, SaveBytes bytes,
                                std::function<void(SaveOutcome)> done) {
  if (!file.answered) {
    // Later, as any other outcome comes.
    QMetaObject::invokeMethod(
        owner, [done = std::move(done)] { done(SaveOutcome::NotWritten); }, Qt::QueuedConnection);
    return;
  }
  StartOffGuiThread<SaveOutcome>(
      owner, SaveWork(file, std::move(bytes)), sys::DriveAnswerMs(),
      [done = std::move(done)](std::optional<SaveOutcome> settled) { done(OutcomeOf(settled)); });
}

void ShowSaveFailure(SaveOutcome outcome) {
  if (outcome == SaveOutcome::Saved) return;
  sys::ApplicationMessageBox(outcome == SaveOutcome::NotOpened ? wording::SaveOpenFailedText()
                                                          : wording::SaveWriteFailedText(),
                        wording::SaveErrorCaption(), sys::MB_OK);
}

}  // namespace toolkit
