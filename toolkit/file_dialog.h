// Qt's file dialog made safe against drives that no longer answer, showing a file dialog modally,
// and a seam through which tests answer it.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLineEdit;

namespace toolkit {

class OffThreadWork;

// Qt's own file dialog (never the desktop's). Qt looks a typed name up on the GUI thread (whether
// it exists or names a folder, how long a name may be there) as it is typed and when it is
// accepted, and waits for good where its drive no longer answers. Here the same paths are looked
// up on a thread of their own first, and Qt looks only once they have answered. A name whose
// drive does not answer within DriveAnswerMs() is accepted as typed, unlooked-at, and
// ChosenFileAnswered() says so. The dialog opens only in folders that answer, and Qt takes a
// relative name as one in the process's current folder: where that does not answer, the process
// moves to the folder the dialog opens in.
//
// A window keeps its dialog between showings. Hidden, the dialog does not follow its folder
// (else every file made or removed there, a run's work file say, would change its lists and be
// told to screen readers as changes of a window that is not there); it lists the folder afresh
// each time it shows.
class FileDialog : public QFileDialog {
  Q_OBJECT

 public:
  // Opens in the current folder, or, where that does not answer, the home folder or the root.
  explicit FileDialog(QWidget* parent);

  // Before a showing: offers `file` (its folder and its name) when given and its folder is there
  // (its drive answers and the folder was not removed). Otherwise the dialog stays in its folder
  // if that is there, and else moves to the home folder or the root, offering the file's name
  // there. The process leaves a current folder that does not answer, as at construction.
  void Offer(const QString& file);
  // The file accepted at the last showing since Offer, and whether its drive answered.
  const QString& ChosenFile() const { return chosen_; }
  bool ChosenFileAnswered() const { return chosenAnswered_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QLineEdit* NameField() const;
  // The paths Qt looks up for a typed name: in the dialog's folder, beside the process, the name
  // it makes of it and that name's folder, and the dialog's folder.
  QStringList PathsLookedAt(const QString& typed) const;
  // The file Qt would make of a typed name, without looking: tilde expanded, in the dialog's
  // folder, with the default suffix where the name has none.
  QString FileNamed(const QString& typed) const;
  void OnNameChanged();
  void CheckName();
  // Stops or resumes following the folder; resuming lists it afresh.
  void FollowFolder(bool follow);

  OffThreadWork* nameCheck_ = nullptr;  // the typed name's check while one runs
  bool accepting_ = false;
  QString chosen_;
  bool chosenAnswered_ = true;
};

// A file the user chose, and whether its drive answered the dialog: one that did not would hold
// whatever is done with the file all the same.
struct ChosenFile {
  QString path;
  bool answered = true;
};

// The one way a window asks for a file: offers `offered` (see FileDialog::Offer, so the dialog
// opens only where its drive answers), shows the dialog modally and returns what the user chose,
// or nullopt for a cancel. Call on the GUI thread, once at a time per dialog.
std::optional<ChosenFile> ChooseFile(FileDialog& dialog, const QString& offered = {});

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

}  // namespace toolkit
