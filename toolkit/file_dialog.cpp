#include "toolkit/file_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHideEvent>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStringList>
#include <QTreeView>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/drive_answer.h"
#include "toolkit/literal_text.h"
#include "toolkit/off_thread.h"

namespace toolkit {
namespace {

// How long the dialog waits, before it shows, for a folder to answer.
constexpr int kFolderAnswerMs = 1000;

std::vector<std::string> HostPaths(const QStringList& paths) {
  std::vector<std::string> host;
  for (const QString& path : paths) host.push_back(QFile::encodeName(path).toStdString());
  return host;
}

// Looks each path up as Qt does (its status, the longest name it allows); true when the first is
// a folder that is there.
bool LookUp(const std::vector<std::string>& paths) {
  bool folderThere = false;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat status {};
    const bool found = ::stat(paths[i].c_str(), &status) == 0;
    if (i == 0) folderThere = found && S_ISDIR(status.st_mode);
    static_cast<void>(::pathconf(paths[i].c_str(), _PC_NAME_MAX));
  }
  return folderThere;
}

// Whether the folder is there, asked off the GUI thread together with the other paths Qt looks
// up as the dialog shows; nothing when their drive does not answer within the time.
std::optional<bool> FolderThere(const QString& folder, const QStringList& others, int deadlineMs) {
  return RunOffGuiThread<bool>(
      [host = HostPaths(QStringList{folder} + others)] { return LookUp(host); }, deadlineMs);
}

// Whether the drives of all the paths answer within the time, asked off the GUI thread.
bool Answer(const QStringList& paths, int deadlineMs) {
  return !paths.isEmpty() && FolderThere(paths.first(), paths.mid(1), deadlineMs).has_value();
}

// The home folder where it answers, else the root, which always does.
QString AnsweringFolder() {
  const QString home = QDir::homePath();
  return Answer({home}, kFolderAnswerMs) ? home : QDir::rootPath();
}

// The process's current folder where it answers. Qt takes a relative name as one in that folder
// (and looks it up there, on the GUI thread), so where it does not answer the process moves to the
// home folder or the root, which is returned.
QString AnsweringCurrentFolder() {
  const QString current = QDir::currentPath();
  if (Answer({current}, kFolderAnswerMs)) return current;
  const QString elsewhere = AnsweringFolder();
  QDir::setCurrent(elsewhere);
  return elsewhere;
}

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

FileDialog::FileDialog(QWidget* parent) : QFileDialog(parent, QString(), AnsweringCurrentFolder()) {
  setOption(QFileDialog::DontUseNativeDialog);
  // Qt's own handlers of the name field look the name up at once; they run once a check of the
  // name has answered.
  if (QLineEdit* name = NameField()) {
    disconnect(name, &QLineEdit::textChanged, this, nullptr);
    connect(name, &QLineEdit::textChanged, this, &FileDialog::OnNameChanged);
  }
  connect(this, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
    if (!files.isEmpty()) chosen_ = files.first();
  });
  // Made hidden.
  FollowFolder(false);
}

void FileDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  FollowFolder(true);
}

void FileDialog::hideEvent(QHideEvent* event) {
  QFileDialog::hideEvent(event);
  FollowFolder(false);
}

void FileDialog::FollowFolder(bool follow) {
  auto* files = findChild<QFileSystemModel*>();
  if (files == nullptr || files->testOption(QFileSystemModel::DontWatchForChanges) != follow) {
    return;
  }
  // Not watching drops every folder's watch at once.
  files->setOption(QFileSystemModel::DontWatchForChanges, !follow);
  const QString folder = files->rootPath();
  if (!follow || folder.isEmpty()) return;
  // Qt lists a folder it has listed before again, and watches it again, only when the folder
  // becomes its root anew: a round trip through the list of drives, which needs no disk. The
  // dialog is not told of it, or it would enter both in its history. A folder that went away
  // while the dialog was hidden was replaced before the showing (see Offer, which every showing
  // follows).
  const QSignalBlocker quiet(files);
  files->setRootPath(QString());
  files->setRootPath(folder);
}

QLineEdit* FileDialog::NameField() const {
  return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

void FileDialog::Offer(const QString& file) {
  chosen_.clear();
  chosenAnswered_ = true;
  AnsweringCurrentFolder();
  // A folder that answers but is gone (removed, or its drive unmounted, since it was last shown)
  // is left for one that is there, as is one that does not answer.
  if (!file.isEmpty()) {
    if (FolderThere(QFileInfo(file).absolutePath(), {file}, kFolderAnswerMs).value_or(false)) {
      selectFile(file);
      return;
    }
  } else if (FolderThere(directory().absolutePath(), {}, kFolderAnswerMs).value_or(false)) {
    return;
  }
  setDirectory(AnsweringFolder());
  // The name offered all the same, in the folder the dialog went to.
  if (!file.isEmpty()) selectFile(QFileInfo(file).fileName());
}

QString FileDialog::FileNamed(const QString& typed) const {
  QString file = typed;
  if (file == QLatin1String("~") || file.startsWith(QLatin1String("~/"))) {
    file = QDir::homePath() + file.mid(1);
  }
  if (!QDir::isAbsolutePath(file)) file = directory().absolutePath() + u'/' + file;
  if (!defaultSuffix().isEmpty() && !QFileInfo(file).fileName().contains(u'.')) {
    file += u'.' + defaultSuffix();
  }
  return file;
}

QStringList FileDialog::PathsLookedAt(const QString& typed) const {
  const QString folder = directory().absolutePath();
  QStringList paths = {folder};
  if (typed.isEmpty()) return paths;
  const QString file = FileNamed(typed);
  // The typed name itself, relative to the process's folder where it is relative, as Qt takes it.
  paths << folder + u'/' + typed << typed << file << QFileInfo(file).absolutePath();
  return paths;
}

void FileDialog::OnNameChanged() {
  // A running check looks at the newest name when it has settled.
  if (nameCheck_ == nullptr) CheckName();
}

void FileDialog::CheckName() {
  const QString typed = NameField()->text();
  nameCheck_ = new OffThreadWork(this);
  connect(nameCheck_, &OffThreadWork::Settled, this, [this, typed] {
    const bool answered = nameCheck_->Finished();
    nameCheck_->deleteLater();
    nameCheck_ = nullptr;
    const QString now = NameField()->text();
    if (now != typed) {
      CheckName();
      return;
    }
    const bool looked =
        answered &&
        QMetaObject::invokeMethod(this, "_q_autoCompleteFileName", Q_ARG(QString, typed)) &&
        QMetaObject::invokeMethod(this, "_q_updateOkButton");
    // A name on a drive that does not answer (or a toolkit without those handlers): it can still
    // be accepted, and the save then fails in its turn.
    if (!looked) {
      const auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      QPushButton* button =
          buttons == nullptr ? nullptr
                             : buttons->button(acceptMode() == AcceptSave ? QDialogButtonBox::Save
                                                                          : QDialogButtonBox::Open);
      if (button != nullptr) button->setEnabled(!typed.isEmpty());
    }
  });
  nameCheck_->Start([host = HostPaths(PathsLookedAt(typed))] { LookUp(host); }, sys::DriveAnswerMs());
}

void FileDialog::accept() {
  // Return pressed again while the name is looked at.
  if (accepting_) return;
  const QString typed = NameField() != nullptr ? NameField()->text() : QString();
  accepting_ = true;
  const bool answered = Answer(PathsLookedAt(typed), sys::DriveAnswerMs());
  accepting_ = false;
  // Cancelled meanwhile, or the program is ending.
  if (!isVisible()) return;
  if (answered) {
    QFileDialog::accept();
    return;
  }
  if (typed.isEmpty()) return;
  chosen_ = FileNamed(typed);
  chosenAnswered_ = false;
  QDialog::accept();
}

std::optional<QString> ExecuteFileDialog(QFileDialog& dialog) {
  // A copy: the answer may install another one while it runs.
  if (const FileDialogAnswer answer = AnswerForTesting()) return answer(dialog);
  ShowItemToolTipsAsWritten(dialog);
  const int result = dialog.exec();
  HidePopupsOf(dialog);
  if (result != QDialog::Accepted) return std::nullopt;
  // The file as accepted: asking Qt again would look it up once more, on this thread.
  if (const auto* checked = qobject_cast<const FileDialog*>(&dialog)) {
    if (!checked->ChosenFile().isEmpty()) return checked->ChosenFile();
  }
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

std::optional<ChosenFile> ChooseFile(FileDialog& dialog, const QString& offered) {
  dialog.Offer(offered);
  const std::optional<QString> chosen = ExecuteFileDialog(dialog);
  if (!chosen) return std::nullopt;
  return ChosenFile{*chosen, dialog.ChosenFileAnswered()};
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
  const QSize roomy(metrics.averageCharWidth() * 40 +
                        metrics.horizontalAdvance(QStringLiteral(
                            "0000/00/00 00:00 プレーンテキスト文書 000.0 KiB コンピューター")) +
                        120,
                    metrics.height() * 30);
  dialog.resize(dialog.size().expandedTo(roomy));
}

void SetFileDialogAnswerForTesting(FileDialogAnswer answer) {
  AnswerForTesting() = std::move(answer);
}

}  // namespace toolkit
