// The save dialog as the user meets it: it speaks Japanese whatever the locale (this suite runs
// under LANG=C.UTF-8), nothing of it stays on screen once it has closed, and, kept hidden between
// saves, it does not follow its folder until it shows again.
//
// The real dialog is shown by the save button; each test drives it from inside its modal loop.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListView>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "support/application_test_main.h"
#include "support/file_dialog_shown.h"
#include "main_window_setup.h"
#include "support/temp_dir.h"
#include "toolkit/application.h"

namespace {

namespace fs = std::filesystem;
using testing_support::MainWindowSetup;

// Runs `drive` inside the save dialog's modal loop and closes the dialog if it is still open
// afterwards, so no test can wait for a person.
void WhileDialogOpen(const std::function<void(QFileDialog&)>& drive) {
  testing_support::WhenFileDialogShows([drive](QFileDialog& dialog) {
    drive(dialog);
    if (dialog.isVisible()) dialog.reject();
  });
}

// English words: two or more Latin letters in a row.
bool HasLatinWord(const QString& text) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  return word.match(text).hasMatch();
}

// The entry `name` of the folder the dialog's file list shows now; invalid if there is none.
QModelIndex ListedEntry(const QFileDialog& dialog, const QString& name) {
  const auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
  if (view == nullptr) return {};
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  for (int i = 0; i < model->rowCount(root); ++i) {
    if (model->index(i, 0, root).data().toString() == name) return model->index(i, 0, root);
  }
  return {};
}

// The entry `name` of the folder the dialog shows, once the dialog has read it (it reads
// folders in the background); invalid if it does not show up.
QModelIndex Entry(QFileDialog& dialog, const QString& name) {
  QModelIndex found;
  static_cast<void>(QTest::qWaitFor([&] {
    found = ListedEntry(dialog, name);
    return found.isValid();
  }));
  return found;
}

// Waits until the model has sent no change for quietMs (limitMs at most). A listing the dialog
// asked for while it showed may come in after it hid: on a loaded machine the file list's
// gatherer thread, of low priority, gets to it late. That is no following of the folder.
void WaitUntilQuiet(const QAbstractItemModel* model, int quietMs, int limitMs) {
  QElapsedTimer sinceChange;
  sinceChange.start();
  QObject watcher;
  const auto changed = [&sinceChange] { sinceChange.restart(); };
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &watcher, changed);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, &watcher, changed);
  QObject::connect(model, &QAbstractItemModel::dataChanged, &watcher, changed);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, &watcher, changed);
  QElapsedTimer all;
  all.start();
  while (sinceChange.elapsed() < quietMs && all.elapsed() < limitMs) QTest::qWait(50);
}

QStringList VisibleTopLevels() {
  QStringList windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) {
      windows.append(QString::fromLatin1(widget->metaObject()->className()) + '/' +
                     widget->objectName());
    }
  }
  return windows;
}

}  // namespace

class SaveDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void speaksJapanese();
  void detailsShowWhole();
  void noPopupOutlivesTheDialog_data();
  void noPopupOutlivesTheDialog();
  void hiddenDialogKeepsStillAndListsAfresh_data();
  void hiddenDialogKeepsStillAndListsAfresh();
  void aFolderRemovedWhileHiddenIsLeftForOneThatIsThere_data();
  void aFolderRemovedWhileHiddenIsLeftForOneThatIsThere();

 private:
  std::unique_ptr<MainWindowSetup> window_;
  // The toolkit keeps the dialog's column widths and places in the user's settings: here, in a
  // folder of the test's own, so no earlier run's widths are restored.
  testing_support::TempDir settings_;
};

void SaveDialogTest::initTestCase() {
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings_.str()));
  // As at start-up: the toolkit's own texts in Japanese.
  QVERIFY(toolkit::Application::Instance()->UseToolkitLanguage(QStringLiteral("ja")));
}

// The drive folder holds a six-byte text file and a folder.
void SaveDialogTest::init() {
  window_ = std::make_unique<MainWindowSetup>();
  std::ofstream(window_->drive().path() / "result.txt") << "hello\n";
  fs::create_directory(window_->drive().path() / "sub");
}

void SaveDialogTest::cleanup() { window_.reset(); }

// Under LANG=C.UTF-8: the dialog's labels, buttons, tips and column heads, and what the file
// list says about each entry (size, kind, date), are Japanese.
void SaveDialogTest::speaksJapanese() {
  QCOMPARE(qgetenv("LANG"), QByteArray("C.UTF-8"));
  const QString folder = QString::fromStdString(window_->drive().str());
  QStringList texts;
  QString size;
  QString fileType;
  QString folderType;
  QString date;
  WhileDialogOpen([&](QFileDialog& dialog) {
    dialog.setDirectory(folder);
    const QModelIndex file = Entry(dialog, QStringLiteral("result.txt"));
    const QModelIndex sub = Entry(dialog, QStringLiteral("sub"));
    QVERIFY(file.isValid() && sub.isValid());
    const QAbstractItemModel* model = file.model();
    QTRY_VERIFY(!file.siblingAtColumn(2).data().toString().isEmpty());
    size = file.siblingAtColumn(1).data().toString();
    fileType = file.siblingAtColumn(2).data().toString();
    folderType = sub.siblingAtColumn(2).data().toString();
    date = file.siblingAtColumn(3).data().toString();
    for (int column = 0; column < model->columnCount(); ++column) {
      texts.append(model->headerData(column, Qt::Horizontal).toString());
    }
    texts.append(dialog.windowTitle());
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
      texts.append(widget->toolTip());
      if (auto* label = qobject_cast<QLabel*>(widget)) texts.append(label->text());
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.append(button->text());
    }
  });
  window_->form().cmdSaveFile->click();

  QCOMPARE(size, QString::fromUtf8("6 バイト"));
  QCOMPARE(folderType, QString::fromUtf8("フォルダー"));
  QVERIFY2(!fileType.isEmpty() && !HasLatinWord(fileType), qPrintable(fileType));
  QVERIFY2(!date.isEmpty() && !HasLatinWord(date), qPrintable(date));
  QVERIFY(texts.size() > 10);
  for (const QString& text : texts) QVERIFY2(!HasLatinWord(text), qPrintable(text));
}

// At its first size, the file list shows each entry's name, size, kind and date whole, with
// sizes and dates as wide as they come ("146.48 KiB", "2026/12/28 10:20"), and the side bar its
// places' names.
void SaveDialogTest::detailsShowWhole() {
  const fs::path report = window_->drive().path() / "report-2026-12-28.txt";
  std::ofstream(report) << std::string(150000, 'x');
  {
    QFile file(QString::fromStdString(report.string()));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 28), QTime(10, 20)),
                             QFileDevice::FileModificationTime));
  }
  const QString folder = QString::fromStdString(window_->drive().str());
  QStringList cut;
  int cells = 0;
  WhileDialogOpen([&](QFileDialog& dialog) {
    dialog.setDirectory(folder);
    const QModelIndex file = Entry(dialog, QStringLiteral("report-2026-12-28.txt"));
    QVERIFY(file.isValid() && Entry(dialog, QStringLiteral("sub")).isValid());
    QTRY_VERIFY(!file.siblingAtColumn(2).data().toString().isEmpty());
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    QVERIFY(view != nullptr);
    QTest::qWait(50);  // the columns follow what the list shows
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
      for (int column = 0; column < 4; ++column, ++cells) {
        // What the cell needs, as its painter measures it, against the room it has.
        const QModelIndex index = model->index(row, column, view->rootIndex());
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.font = view->font();
        option.features |= QStyleOptionViewItem::HasDisplay;
        if (index.data(Qt::DecorationRole).isValid()) {
          option.features |= QStyleOptionViewItem::HasDecoration;
          option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        }
        const int needed = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
        const int room = view->visualRect(index).width();
        if (needed > room) {
          cut.append(QStringLiteral("%1 (%2 > %3)").arg(index.data().toString()).arg(needed).arg(room));
        }
      }
    }
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    QVERIFY(places != nullptr);
    for (int row = 0; row < places->model()->rowCount(); ++row) {
      const QModelIndex index = places->model()->index(row, 0);
      if (places->sizeHintForIndex(index).width() > places->viewport()->width()) {
        cut.append(index.data().toString());
      }
    }
  });
  window_->form().cmdSaveFile->click();
  QVERIFY(cells >= 8);
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
}

void SaveDialogTest::noPopupOutlivesTheDialog_data() {
  QTest::addColumn<bool>("accept");
  QTest::newRow("Return while the suggestions show") << true;
  QTest::newRow("cancelled while the suggestions show") << false;
}

// A name that begins like an existing file brings up the name field's suggestion list. When the
// dialog ends with the list still showing, the list goes with it: no window of the dialog stays
// over the main window to swallow the next click.
void SaveDialogTest::noPopupOutlivesTheDialog() {
  QFETCH(bool, accept);
  const QString folder = QString::fromStdString(window_->drive().str());
  bool suggested = false;
  WhileDialogOpen([&](QFileDialog& dialog) {
    dialog.setDirectory(folder);
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr && name->completer() != nullptr);
    QVERIFY(Entry(dialog, QStringLiteral("result.txt")).isValid());
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("resu"));
    suggested = QTest::qWaitFor([name] { return name->completer()->popup()->isVisible(); });
    if (!accept) {
      dialog.reject();
      return;
    }
    // With the list showing, the key goes to the list.
    QWidget* target = QApplication::activePopupWidget();
    QTest::keyClick(target != nullptr ? target : name, Qt::Key_Return);
    // The list may take the first Return for itself; the next one saves.
    if (dialog.isVisible()) QTest::keyClick(name, Qt::Key_Return);
  });
  window_->form().cmdSaveFile->click();

  QVERIFY2(suggested, "the name field showed no suggestions");
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
  QCOMPARE(QApplication::activePopupWidget(), nullptr);
  QCOMPARE(VisibleTopLevels(), QStringList{QStringLiteral("TfrmMain/frmMain")});
  if (accept) QVERIFY(fs::exists(window_->drive().path() / "resu.txt"));
}

void SaveDialogTest::hiddenDialogKeepsStillAndListsAfresh_data() {
  QTest::addColumn<bool>("made");
  QTest::newRow("a file made while hidden") << true;
  QTest::newRow("a file removed while hidden") << false;
}

// The window keeps its dialog, hidden, between saves. Meanwhile files come and go in its folder
// (a run's work file in the drive's root): the hidden dialog's lists do not follow them, which
// would tell screen readers of changes of a window that is not there, and the next showing lists
// the folder as it is then.
void SaveDialogTest::hiddenDialogKeepsStillAndListsAfresh() {
  QFETCH(bool, made);
  const QString folder = QString::fromStdString(window_->drive().str());
  const QString name = QStringLiteral("changed-while-hidden.txt");
  const fs::path changed = window_->drive().path() / name.toStdString();
  if (!made) std::ofstream(changed) << "there before\n";
  QPointer<QFileDialog> kept;
  WhileDialogOpen([&](QFileDialog& dialog) {
    dialog.setDirectory(folder);
    // The whole folder listed before the dialog hides.
    if (Entry(dialog, QStringLiteral("result.txt")).isValid() &&
        Entry(dialog, QStringLiteral("sub")).isValid() &&
        (made || Entry(dialog, name).isValid())) {
      kept = &dialog;
    }
  });
  window_->form().cmdSaveFile->click();
  QVERIFY2(kept != nullptr, "the dialog did not list its folder");
  QVERIFY(!kept->isVisible());

  const auto* view = kept->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
  QVERIFY(view != nullptr);
  QStringList changes;
  const QAbstractItemModel* files = view->model();
  WaitUntilQuiet(files, 500, 10'000);
  connect(files, &QAbstractItemModel::rowsInserted, this,
          [&changes] { changes.append(QStringLiteral("inserted")); });
  connect(files, &QAbstractItemModel::rowsRemoved, this,
          [&changes] { changes.append(QStringLiteral("removed")); });
  if (made) {
    std::ofstream(changed) << "made while hidden\n";
  } else {
    fs::remove(changed);
  }
  // Far longer than a dialog that follows its folder takes to show the change.
  QTest::qWait(1500);
  disconnect(files, nullptr, this, nullptr);
  QVERIFY2(changes.isEmpty(), qPrintable(changes.join(u' ')));

  bool listedAsItIs = false;
  bool backOpen = true;
  WhileDialogOpen([&](QFileDialog& dialog) {
    listedAsItIs = QTest::qWaitFor([&] { return ListedEntry(dialog, name).isValid() == made; });
    // The dialog never left its folder, and listing it afresh is no visit: its back button
    // has nowhere to go.
    const auto* back = dialog.findChild<QAbstractButton*>(QStringLiteral("backButton"));
    backOpen = back == nullptr || back->isEnabled();
    QCOMPARE(dialog.directory().absolutePath(), folder);
  });
  window_->form().cmdSaveFile->click();
  QVERIFY2(listedAsItIs, made ? "the file made while hidden is not listed"
                              : "the file removed while hidden is still listed");
  QVERIFY2(!backOpen, "the back button leads somewhere the dialog never was");
}

void SaveDialogTest::aFolderRemovedWhileHiddenIsLeftForOneThatIsThere_data() {
  QTest::addColumn<bool>("saved");
  QTest::newRow("the dialog cancelled there") << false;
  QTest::newRow("a file saved there last") << true;
}

// The dialog's folder goes away while the dialog is hidden (a folder deleted, a stick pulled):
// the next showing opens where files can be saved, not in a folder that is no more, and still
// offers the name saved last.
void SaveDialogTest::aFolderRemovedWhileHiddenIsLeftForOneThatIsThere() {
  QFETCH(bool, saved);
  const fs::path gone = window_->drive().path() / "gone-while-hidden";
  fs::create_directory(gone);
  const QString goneFolder = QString::fromStdString(gone.string());
  QString first;
  WhileDialogOpen([&](QFileDialog& dialog) {
    dialog.setDirectory(goneFolder);
    first = dialog.directory().absolutePath();
    if (!saved) return;
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name != nullptr);
    name->setText(QStringLiteral("kept.txt"));
    QTest::keyClick(name, Qt::Key_Return);
  });
  window_->form().cmdSaveFile->click();
  QCOMPARE(first, goneFolder);
  QCOMPARE(fs::exists(gone / "kept.txt"), saved);
  // Another name typed, then the dialog cancelled: what is offered next is the file saved last.
  WhileDialogOpen([&](QFileDialog& dialog) {
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      name->setText(QStringLiteral("typed-then-cancelled.txt"));
    }
  });
  window_->form().cmdSaveFile->click();
  fs::remove_all(gone);

  QString shown;
  QString offeredName;
  WhileDialogOpen([&](QFileDialog& dialog) {
    shown = dialog.directory().absolutePath();
    if (const auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      offeredName = name->text();
    }
  });
  window_->form().cmdSaveFile->click();
  QVERIFY(!shown.isEmpty());
  QVERIFY2(shown != goneFolder, "the dialog opened in the folder that went away");
  QVERIFY2(QFileInfo(shown).isDir(), qPrintable(shown));
  if (saved) QCOMPARE(offeredName, QStringLiteral("kept.txt"));
}

KORVALO_APPLICATION_TEST_MAIN(SaveDialogTest)
#include "save_dialog_test.moc"
