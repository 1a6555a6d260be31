#include "platform/qt/file_dialog.h"

#include <QFileDialog>
#include <QStringList>
#include <utility>

namespace platform {
namespace {

// Read and written on the GUI thread only.
FileDialogAnswer& AnswerForTesting() {
  static FileDialogAnswer answer;
  return answer;
}

}  // namespace

std::optional<QString> ExecuteFileDialog(QFileDialog& dialog) {
  // A copy: the answer may install another one while it runs.
  if (const FileDialogAnswer answer = AnswerForTesting()) return answer(dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

void SetFileDialogAnswerForTesting(FileDialogAnswer answer) {
  AnswerForTesting() = std::move(answer);
}

}  // namespace platform
