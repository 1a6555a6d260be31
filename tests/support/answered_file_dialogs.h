// Answers the application's file dialogs without showing them, for as long as it lives, and
// notes the file each dialog offered when it was shown.
#pragma once

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

#include "toolkit/file_dialog.h"

namespace testing_support {

class AnsweredFileDialogs {
 public:
  using Answer = std::function<std::optional<QString>(QFileDialog&)>;

  explicit AnsweredFileDialogs(Answer answer) : answer_(std::move(answer)) {
    toolkit::SetFileDialogAnswerForTesting([this](QFileDialog& dialog) {
      offered_.append(OfferedFile(dialog));
      return answer_(dialog);
    });
  }
  // Chooses `file` every time.
  explicit AnsweredFileDialogs(const QString& file)
      : AnsweredFileDialogs([file](QFileDialog&) { return std::optional<QString>(file); }) {}
  ~AnsweredFileDialogs() { toolkit::SetFileDialogAnswerForTesting(nullptr); }
  AnsweredFileDialogs(const AnsweredFileDialogs&) = delete;
  AnsweredFileDialogs& operator=(const AnsweredFileDialogs&) = delete;

  // Per showing: the path of the name in the dialog's file name field, empty when the field was.
  const QStringList& offered() const { return offered_; }

  static QString OfferedFile(const QFileDialog& dialog) {
    const auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr || name->text().isEmpty()) return {};
    return dialog.directory().filePath(name->text());
  }

 private:
  Answer answer_;
  QStringList offered_;
};

}  // namespace testing_support
