// The one way a window saves a file the user chose: the file is opened and written (FileSave)
// on a thread of its own, so a drive that no longer answers holds only that thread; a save whose
// drive has not answered within DriveAnswerMs() counts as a failed write, and so does one whose
// drive did not answer the dialog. A failed save is said in one box.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "toolkit/file_dialog.h"

namespace toolkit {

enum class SaveOutcome { Saved, NotOpened, NotWritten };

// The contents to save; nullopt where they could not be made (the save then fails as a write,
// once the file was opened: a file the open made is removed again).
using SaveBytes = std::optional<std::string>;

// Saves and waits for the outcome: a few milliseconds here, then in a local event loop, so the
// windows answer meanwhile. Guard against what the user may do meanwhile (see RunOffGuiThread).
SaveOutcome SaveChosenFile(const ChosenFile& file, SaveBytes bytes);

// Saves without waiting: `done` follows on `owner`'s thread with the outcome, never once `owner`
// is gone.
void SaveChosenFileInBackground(QObject* owner, const ChosenFile& file, SaveBytes bytes,
                                std::function<void(SaveOutcome)> done);

// The box that says why a save failed ("ファイルのオープンに失敗しました。" or
// "ファイルの書き込みに失敗しました。", caption "エラー", an OK button); none for a save that
// worked.
void ShowSaveFailure(SaveOutcome outcome);

}  // namespace toolkit
