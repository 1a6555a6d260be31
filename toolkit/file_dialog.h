// Showing a file dialog modally, with a seam through which tests answer it.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QFileDialog;

namespace platform {

// Shows the dialog modally and returns the file the user chose, or nullopt when the user
// cancelled. Nothing of the dialog stays on screen afterwards: a suggestion list of its name
// field that was showing when it ended goes with it. Call on the GUI thread.
std::optional<QString> ExecuteFileDialog(QFileDialog& dialog);

// Makes the dialog's file list describe its entries (sizes, kinds, dates) in the application's
// default locale, the toolkit's language, rather than in the user's system locale: a window in
// one language shows no sizes or kinds in another. A Qt dialog only (not the desktop's own).
void DescribeFilesInDefaultLocale(QFileDialog& dialog);

// Sizes a Qt file dialog (not the desktop's own) so that its file list shows each entry's size,
// kind and date whole, whatever they are (those columns follow their contents), with the rest of
// the width for the names, and its side bar shows its places' names whole; its first size leaves
// a name of about forty characters room beside them.
void ShowFileDetailsWhole(QFileDialog& dialog);

// Called on the GUI thread in place of showing the dialog, with the dialog as it would have been
// shown; returns the chosen file, or nullopt for a cancel.
using FileDialogAnswer = std::function<std::optional<QString>(QFileDialog&)>;

// Tests answer file dialogs without showing them; an empty answer shows real dialogs again.
void SetFileDialogAnswerForTesting(FileDialogAnswer answer);

}  // namespace platform
