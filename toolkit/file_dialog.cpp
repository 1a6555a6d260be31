#include "toolkit/file_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QSplitter>
#include <QStringList>
#include <QTreeView>
#include <algorithm>
#include <utility>

namespace platform {
namespace {

// Read and written on the GUI thread only.
FileDialogAnswer& AnswerForTesting() {
  static FileDialogAnswer answer;
  return answer;
}

// The file list's columns as the file system model numbers them.
enum FileColumn { kName = 0, kSize = 1, kType = 2, kModified = 3 };

// Passes the file system model through, except the texts of the size, kind and date columns,
// which it words in the default locale. Files' kinds come from the model, which looks them up
// in the default locale already; only a folder's kind is a text of its own there, and one
// without a translation. Everything it reads is what the model has cached: no disk access.
class FileDetailsInDefaultLocale final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || index.column() == kName) {
      return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    const QLocale locale;
    switch (index.column()) {
      case kSize:
        return files->isDir(source) ? QString() : locale.formattedDataSize(files->size(source));
      case kType:
        if (files->isDir(source)) {
          return QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
        }
        break;
      case kModified: {
        const QDateTime modified = files->lastModified(source);
        return modified.isValid() ? locale.toString(modified, QLocale::ShortFormat) : QString();
      }
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// The name field's suggestion list is a window of its own, without a parent: the dialog's
// closing does not take it along.
void HidePopupsOf(QFileDialog& dialog) {
  for (const QCompleter* completer : dialog.findChildren<QCompleter*>()) {
    if (QAbstractItemView* popup = completer->popup()) popup->hide();
  }
}

}  // namespace

std::optional<QString> ExecuteFileDialog(QFileDialog& dialog) {
  // A copy: the answer may install another one while it runs.
  if (const FileDialogAnswer answer = AnswerForTesting()) return answer(dialog);
  const int result = dialog.exec();
  HidePopupsOf(dialog);
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

void DescribeFilesInDefaultLocale(QFileDialog& dialog) {
  dialog.setProxyModel(new FileDetailsInDefaultLocale(&dialog));
}

void ShowFileDetailsWhole(QFileDialog& dialog) {
  if (auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = files->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (const int column : {kSize, kType, kModified}) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  // The side bar's places ("コンピューター", the home folder) are as wide as their names.
  auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  const QFontMetrics metrics(dialog.font());
  if (places != nullptr && splitter != nullptr && splitter->count() == 2) {
    const int needed = places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                       places->verticalScrollBar()->sizeHint().width();
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() == 2 && sizes[0] < needed) {
      splitter->setSizes({needed, std::max(0, sizes[0] + sizes[1] - needed)});
    }
  }
  // Room for a name of about forty characters beside a size, a kind and a date.
  const QSize roomy(metrics.averageCharWidth() * 40 + metrics.horizontalAdvance(
                        QStringLiteral("0000/00/00 00:00 プレーンテキスト文書 000.0 KiB コンピューター")) +
                        120,
                    metrics.height() * 30);
  dialog.resize(dialog.size().expandedTo(roomy));
}

void SetFileDialogAnswerForTesting(FileDialogAnswer answer) {
  AnswerForTesting() = std::move(answer);
}

}  // namespace platform
