/*
 * A window that lists the program's history of runs and lets the user filter, compare, chart,
 * delete and export them; there are three kinds of record (plain records, queue tests and
 * sustained writes), taken from its own history and from files the user opens. Reload reads the
 * newest matching records off the GUI thread through background_, and TakeOwn puts them into
 * model_ and the drive and settings filters. The table shows filter_, a proxy over model_, so
 * every action first maps the selected view rows back to model_ entries. The flags loading_,
 * exporting_ and opening_ keep each of those flows from starting a second time while one runs. The
 * destructor requests stop_, whose token every read is given.
 */
#include "ui/historyform.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>

#include "history/comparison.h"
#include "history/exports.h"
#include "history/queue_comparison.h"
#include "history/queue_exports.h"
#include "history/sustained_comparison.h"
#include "system/drive_answer.h"
#include "system/line_log.h"
#include "system/local_time.h"
#include "system/message_box.h"
#include "toolkit/application.h"
#include "toolkit/file_dialog.h"
#include "toolkit/file_saving.h"
#include "toolkit/literal_text.h"
#include "toolkit/off_thread.h"
#include "toolkit/utf8_text.h"
#include "ui/chart_rows.h"
#include "ui/chartform.h"
#include "ui/queue_loop_chart.h"
#include "ui/sustained_chart_window.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/number_text.h"
#include "wording/phase_names.h"
#include "wording/queue_record_texts.h"
#include "wording/sustained_texts.h"

namespace ui {
namespace {

using toolkit::Utf8;

// The UTF-8 bytes of a QString, used for the filters' keys and for message box captions.
std::string Bytes(const QString& text) { return text.toUtf8().toStdString(); }

// Qt's own dialog, made safe against drives that do not answer.
toolkit::FileDialog* NewFileDialog(QWidget* parent, bool save, const QString& suffix,
                                    const QStringList& filters) {
  // A save dialog accepts any name; an open dialog accepts only a file that exists.
  auto* dialog = new toolkit::FileDialog(parent);
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The open dialog passes an empty suffix, so it gets no default suffix.
  if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix);
  dialog->setNameFilters(filters);
  toolkit::DescribeFilesInDefaultLocale(*dialog);
  return dialog;
}

// The suffix the dialog adds when the user types none, and the one name filter it offers.
struct ExportKind {
  QString suffix;
  QString filter;
};

// The default case serves JsonLines, and with it any value not named above.
ExportKind KindOf(HistoryForm::Format format) {
  switch (format) {
    case HistoryForm::Format::Csv: return {QStringLiteral("csv"), QStringLiteral("CSV (*.csv)")};
    case HistoryForm::Format::Markdown:
      return {QStringLiteral("md"), QStringLiteral("Markdown (*.md)")};
    default: return {QStringLiteral("jsonl"), QStringLiteral("JSON Lines (*.jsonl *.json)")};
  }
}

// Fills a comparison's table with `rows`, each value's whole text in its tooltip; the change
// column to the right where it holds numbers (per cents), to the left where it holds words.
void FillComparison(QTableWidget& table, const std::vector<history::ComparisonRow>& rows,
                    bool changesAreNumbers) {
  // The row count is set first, so that each setItem below lands in a row that exists.
  table.setRowCount(static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const history::ComparisonRow& row = rows[i];
    const std::string cells[] = {row.item, row.before, row.after, row.change};
    for (int column = 0; column < 4; ++column) {
      auto* item = new QTableWidgetItem(Utf8(cells[column]));
      // Column 0, the item's name, gets no tooltip; the before, after and change columns do.
      if (column >= 1) toolkit::SetLiteralToolTip(*item, item->text());
      if (column == 3 && changesAreNumbers) {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      }
      table.setItem(static_cast<int>(i), column, item);
    }
  }
  // Rows grow to fit values that run over several lines.
  table.resizeRowsToContents();
}

// The settings column's texts cut at their end where they must be: a test's name, whose depth and
// threads ("Q8T1") tell it from its neighbours, keeps its start.
class EndsKeptDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // The base fills the option from the model first; only the elide mode is then changed, so the
  // text keeps its start and loses its end.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideRight;
  }
};

// Gives each column the width of its title's longest line and of a sample of what it holds (a
// date, a drive's name, the widest settings and test names, a rate in the thousands): from these
// alone, as measuring every row of a long history would take long. Returns the table's width
// with them.
int SizeColumns(QTableView& table, const HistoryTableModel& model) {
  const QFontMetrics cells(table.font());
  const QFontMetrics titles(table.horizontalHeader()->font());
  // The width of the widest of the given texts in the cells' font.
  const auto widest = [&cells](std::initializer_list<std::string> texts) {
    int width = 0;
    for (const std::string& text : texts) width = std::max(width, cells.horizontalAdvance(Utf8(text)));
    return width;
  };
  // A queue test built only so that its label can serve as a width sample.
  const engine::QueueTest widestTest{engine::OffsetOrder::Sequential, engine::QueueMix::Mixed, 70,
                                     128 << 10, 32, 16};
  const int rate = widest({"99999.9"});
  // One sample per column, in column order, so the array needs exactly ColumnCount entries; the
  // four rate columns share one sample.
  const int samples[HistoryTableModel::ColumnCount] = {
      widest({wording::DateTimeText(sys::CivilTime{2025, 12, 28, 23, 58, 58})}),
      widest({"Samsung SSD 980"}),
      widest({"btrfs"}),
      widest({wording::SettingsText(4096 << 10, 16384), wording::QueueTestLabel(widestTest)}),
      widest({wording::YesNoText(true)}),
      rate, rate, rate, rate,
      widest({wording::OwnHistoryText()})};
  // The total starts with the vertical scroll bar and the frame on both sides, which the columns
  // do not cover.
  int total = table.verticalScrollBar()->sizeHint().width() + 2 * table.frameWidth();
  for (int column = 0; column < HistoryTableModel::ColumnCount; ++column) {
    int title = 0;
    // A title may run over several lines; only its longest line counts.
    for (const QString& line :
         model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().split(u'\n')) {
      title = std::max(title, titles.horizontalAdvance(line));
    }
    // Room for the sort arrow beside a title, and the cells' own margins.
    const int width = std::max(title + 24, samples[column] + 12);
    table.setColumnWidth(column, width);
    total += width;
  }
  return total;
}

}  // namespace

HistoryForm::HistoryForm(Access access, QWidget* parent)
    : toolkit::SideWindow(parent), access_(std::move(access)) {
  setupUi(this);
  setObjectName(QStringLiteral("HistoryForm"));
  // Without an application object, separator_ keeps the value it starts with.
  if (const toolkit::Application* app = toolkit::Application::Instance()) {
    separator_ = app->DecimalSeparator();
  }
  // The model formats numbers with the same separator that the comparisons below use.
  model_.SetDecimalSeparator(separator_);
  filter_.setSourceModel(&model_);
  // The view shows the proxy, so its row numbers are the proxy's, not model_'s.
  tblRecords->setModel(&filter_);
  // Newest first, by date.
  tblRecords->sortByColumn(HistoryTableModel::Date, Qt::DescendingOrder);
  tblRecords->verticalHeader()->hide();
  // Rows are one line of text high, plus 6 px.
  tblRecords->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  tblRecords->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // Only the settings column elides at its end; the delegate is parented to the window.
  tblRecords->setItemDelegateForColumn(HistoryTableModel::Settings, new EndsKeptDelegate(this));
  // Measured from samples before any rows exist; the width is used at the end of the constructor.
  const int tableWidth = SizeColumns(*tblRecords, model_);
  // The splitter shares extra space between the records and the comparison pane in the ratio 3 to
  // 2.
  splMain->setStretchFactor(0, 3);
  splMain->setStretchFactor(1, 2);
  // The comparison table has four columns: item, earlier, later and change, the same order
  // FillComparison writes them in.
  tblCompare->setColumnCount(4);
  tblCompare->setHorizontalHeaderLabels(
      {Utf8(wording::ItemColumn()), Utf8(wording::EarlierColumn()),
       Utf8(wording::LaterColumn()), Utf8(wording::ChangeColumn())});
  tblCompare->verticalHeader()->hide();
  // Tab goes on to the window's next control, as everywhere else; the arrow keys move in a table.
  tblRecords->setTabKeyNavigation(false);
  tblCompare->setTabKeyNavigation(false);
  tblCompare->horizontalHeader()->setStretchLastSection(true);
  tblCompare->setColumnWidth(0, 140);
  tblCompare->setColumnWidth(1, 260);
  tblCompare->setColumnWidth(2, 260);

  // The export button's menu: the chosen rows in three formats, then a separator, then all shown
  // rows in the same three.
  exportMenu_ = new QMenu(this);
  exportMenu_->addAction(actExportChosenCsv);
  exportMenu_->addAction(actExportChosenMarkdown);
  exportMenu_->addAction(actExportChosenJson);
  exportMenu_->addSeparator();
  exportMenu_->addAction(actExportAllCsv);
  exportMenu_->addAction(actExportAllMarkdown);
  exportMenu_->addAction(actExportAllJson);
  cmdExport->setMenu(exportMenu_);

  // Each handler is wrapped by toolkit::Guarded and connected with this window as its context, so
  // the connection ends when the window goes.
  const auto on = [this](auto* sender, auto signal, std::function<void()> handler) {
    connect(sender, signal, this, toolkit::Guarded(std::move(handler)));
  };
  on(actExportChosenCsv, &QAction::triggered, [this] { ExportRecords(Format::Csv, true); });
  on(actExportChosenMarkdown, &QAction::triggered, [this] { ExportRecords(Format::Markdown, true); });
  on(actExportChosenJson, &QAction::triggered, [this] { ExportRecords(Format::JsonLines, true); });
  on(actExportAllCsv, &QAction::triggered, [this] { ExportRecords(Format::Csv, false); });
  on(actExportAllMarkdown, &QAction::triggered, [this] { ExportRecords(Format::Markdown, false); });
  on(actExportAllJson, &QAction::triggered, [this] { ExportRecords(Format::JsonLines, false); });
  on(cmdCompare, &QPushButton::clicked, [this] { CompareChosen(); });
  on(cmdChart, &QPushButton::clicked, [this] { ChartChosen(); });
  on(cmdDelete, &QPushButton::clicked, [this] { DeleteChosen(); });
  on(cmdOpenFile, &QPushButton::clicked, [this] { OpenFileClick(); });
  on(cmdClose, &QPushButton::clicked, [this] { close(); });
  // activated is emitted only when the user picks an item, not when code sets the index, which is
  // why FillFilters calls ChooseFilter itself.
  on(cboDrive, qOverload<int>(&QComboBox::activated), [this] { ChooseFilter(); });
  on(cboSettings, qOverload<int>(&QComboBox::activated), [this] { ChooseFilter(); });
  // A sustained write opens its chart; any other record is compared with its previous run.
  connect(tblRecords, &QAbstractItemView::doubleClicked, this, toolkit::Guarded([this] {
            const std::vector<int> chosen = ChosenEntries();
            // Exactly one chosen sustained write opens its chart; anything else, including no
            // selection, goes to CompareChosen.
            if (chosen.size() == 1 && model_.At(chosen.front()).sustained) {
              ChartChosen();
            } else {
              CompareChosen();
            }
          }));

  // The yes/no question DeleteChosen asks; only a Yes answer counts as consent.
  confirm = [this](const std::string& question) {
    return QMessageBox::question(this, windowTitle(), Utf8(question)) == QMessageBox::Yes;
  };
  // As wide as the table's columns, so that no record needs scrolling sideways, as far as the
  // screen allows.
  const int margins = layMain->contentsMargins().left() + layMain->contentsMargins().right();
  // The layout is rearranged first, so the size asked for below is for the layout as it will be
  // shown.
  ArrangeForScreen();
  ResizeWithinScreen(QSize(tableWidth + margins, height()));
}

void HistoryForm::ArrangeForScreen() {
  // Where the screen is narrower than the filters' or the buttons' line (a small screen, a
  // desktop scaled up), each goes on two lines: the settings filter and the file below the
  // drive's, the check box above the buttons.
  const QScreen* shown = parentWidget() != nullptr ? parentWidget()->screen() : screen();
  if (shown == nullptr) return;
  // The usable width is the screen's available width less kFrameAllowance.
  const int room = shown->availableGeometry().width() - kFrameAllowance;
  const int margins = layMain->contentsMargins().left() + layMain->contentsMargins().right();
  // Nothing moves while the wider of the two lines, plus the margins, fits; for example, room of
  // 1000 px and a filters line of 1100 px lead to the split.
  if (std::max(layFilters->minimumSize().width(), layButtons->minimumSize().width()) + margins <=
      room) {
    return;
  }
  // The settings label, its combo box and the open button move to a new line.
  auto* filters = new QHBoxLayout;
  for (QWidget* moved : {static_cast<QWidget*>(lblSettings), static_cast<QWidget*>(cboSettings)}) {
    layFilters->removeWidget(moved);
    filters->addWidget(moved);
  }
  filters->addStretch();
  layFilters->removeWidget(cmdOpenFile);
  filters->addWidget(cmdOpenFile);
  // The new line goes just below the filters' line.
  layMain->insertLayout(layMain->indexOf(layFilters) + 1, filters);
  auto* privacy = new QHBoxLayout;
  layButtons->removeWidget(chkPrivate);
  privacy->addWidget(chkPrivate);
  privacy->addStretch();
  // Inserted at the buttons' index, so the check box's line ends up above the buttons.
  layMain->insertLayout(layMain->indexOf(layButtons), privacy);
}

// A read still running sees its stop token requested.
HistoryForm::~HistoryForm() { stop_.request_stop(); }

void HistoryForm::Reload() {
  // One read at a time; while loading_ is set, RecordAdded ignores new records too.
  if (loading_) return;
  loading_ = true;
  lblStatus->setText(Utf8(wording::LoadingText()));
  // Copied, so the background task keeps no reference into the window.
  const std::string path = access_.path;
  history::ReadOptions options;
  options.stop = stop_.get_token();
  // Of a history longer than is shown, the newest records of the drive and settings chosen.
  const RecordMatch match{Bytes(cboDrive->currentData().toString()),
                          Bytes(cboSettings->currentData().toString())};
  // Run reports whether the task started; the result comes back to TakeOwn on the window's side.
  const bool started = background_.Run<NewestRecords>(
      [path, options, match, own = Utf8(wording::OwnHistoryText())] {
        return ReadNewestRecords(path, false, options, own, true, match);
      },
      [this](NewestRecords newest) { TakeOwn(std::move(newest)); });
  // A read that could not start is reported with the text for EAGAIN, and loading_ is released so
  // a later reload can try again.
  if (!started) {
    loading_ = false;
    lblStatus->setText(Utf8(wording::HistoryReadFailedText(EAGAIN)));
  }
}

QString HistoryForm::NoticesText(const history::ReadOutcome& outcome) const {
  std::string text;
  for (const history::ReadNotice& notice : outcome.notices) {
    // One line per notice.
    text += wording::HistoryNoticeText(notice.problem, notice.line, notice.field) + '\n';
  }
  // Skipped lines that have no notice of their own: for example, 12 skipped lines and 3 notices
  // with line numbers leave 9 to report as more.
  const std::int64_t more =
      outcome.skippedLines - static_cast<std::int64_t>(std::count_if(
                                 outcome.notices.begin(), outcome.notices.end(),
                                 [](const history::ReadNotice& n) { return n.line > 0; }));
  if (more > 0) text += wording::MoreSkippedText(more) + '\n';
  // trimmed drops the last newline; no notices and no extra skipped lines give an empty text.
  return Utf8(text).trimmed();
}

void HistoryForm::TakeOwn(NewestRecords newest) {
  const history::ReadOutcome& outcome = newest.outcome;
  // Cleared first, so that RecordAdded and ChooseFilter act again from here on.
  loading_ = false;
  // A history that does not exist yet is an empty one.
  loadNote_.clear();
  // ENOENT is no error here.
  if (outcome.error != 0 && outcome.error != ENOENT) {
    loadNote_ = Utf8(wording::HistoryReadFailedText(outcome.error));
  }
  // The status line's tooltip lists every notice in full.
  toolkit::SetLiteralToolTip(*lblStatus, NoticesText(outcome));
  // Notices without a read error are summed up in the note by the skipped line count.
  if (!outcome.notices.empty() && loadNote_.isEmpty()) {
    loadNote_ = Utf8(wording::MoreSkippedText(outcome.skippedLines));
  }
  // Fewer entries than the history holds: the note says how many of the total are shown, after a
  // wide space.
  if (newest.entries.size() < newest.total) {
    const QString shown = Utf8(wording::NewestShownText(newest.entries.size(), newest.total));
    loadNote_ = loadNote_.isEmpty() ? shown : loadNote_ + QStringLiteral("　") + shown;
  }
  // The rows lack part of the history when the read was cut by count or by a drive or settings
  // match; ChooseFilter then re-reads when the choice changes.
  ownCut_ = newest.entries.size() < newest.total || !newest.match.driveKey.empty() ||
            !newest.match.settingsKey.empty();
  // The keys this read matched, compared in ChooseFilter with the filters' new choice.
  ownMatch_ = std::move(newest.match);
  // The filter choices of the whole history, including records that were not read.
  ownChoices_ = std::move(newest.choices);
  // The own entries are replaced by this read's.
  model_.SetOwn(std::move(newest.entries));
  // Filters first, since refilling them can change filter_ and so the count.
  FillFilters();
  ShowCount();
  emit Loaded();
}

void HistoryForm::RecordAdded(const history::HistoryRecord& record) {
  if (loading_) return;  // the file being read has it, or will
  model_.AddOwn(record);
  FillFilters();
  ShowCount();
}

// The same as for plain records, for a queue test: into the model, then the filters, then the
// count.
void HistoryForm::RecordAdded(const history::QueueRecord& record) {
  if (loading_) return;
  model_.AddOwn(record);
  FillFilters();
  ShowCount();
}

// The same again, for a sustained write.
void HistoryForm::RecordAdded(const history::SustainedRecord& record) {
  if (loading_) return;
  model_.AddOwn(record);
  FillFilters();
  ShowCount();
}

void HistoryForm::FillFilters() {
  // The chosen keys are saved before the combo boxes are cleared, so the choice can be restored
  // below.
  const QString drive = cboDrive->currentData().toString();
  const QString settings = cboSettings->currentData().toString();
  // Those of the whole history, also of records not shown, and of the files opened.
  FilterChoices choices = ownChoices_;
  // The choices read from the whole history, plus those of every entry in the model, opened files
  // included.
  for (const HistoryTableModel::Entry& entry : model_.Entries()) choices.Add(entry);
  const auto& drives = choices.drives;
  const auto& settingsItems = choices.settings;
  cboDrive->clear();
  // Index 0 is "all", whose data is an empty key.
  cboDrive->addItem(Utf8(wording::AllItemsText()), QString());
  for (const auto& [key, name] : drives) cboDrive->addItem(name, Utf8(key));
  cboSettings->clear();
  cboSettings->addItem(Utf8(wording::AllItemsText()), QString());
  // Settings are keyed by a pair; only its second part becomes the item's data.
  for (const auto& [key, name] : settingsItems) cboSettings->addItem(name, Utf8(key.second));
  // findData gives -1 for a key that is gone, and max turns that into 0, the "all" item.
  cboDrive->setCurrentIndex(std::max(0, cboDrive->findData(drive)));
  cboSettings->setCurrentIndex(std::max(0, cboSettings->findData(settings)));
  // Called explicitly, as setting the index emits no activated; it may start a reload.
  ChooseFilter();
}

void HistoryForm::ChooseFilter() {
  const RecordMatch match{Bytes(cboDrive->currentData().toString()),
                          Bytes(cboSettings->currentData().toString())};
  // The proxy hides rows whose keys differ; an empty key hides none.
  filter_.SetDriveKey(match.driveKey);
  filter_.SetSettingsKey(match.settingsKey);
  ShowCount();
  // The rows read do not hold all of this choice: read the file again for it.
  if (ownCut_ && !loading_ &&
      (match.driveKey != ownMatch_.driveKey || match.settingsKey != ownMatch_.settingsKey)) {
    Reload();
  }
}

void HistoryForm::ShowCount() {
  // The rows shown through the filter, out of all entries in the model, followed by any note.
  QString text = Utf8(wording::RecordCountText(static_cast<std::size_t>(filter_.rowCount()),
                                               model_.Entries().size()));
  if (!loadNote_.isEmpty()) text += QStringLiteral("　") + loadNote_;
  lblStatus->setText(text);
}

std::vector<int> HistoryForm::ChosenEntries() const {
  std::vector<int> rows;
  // selectedRows gives one index per fully selected row.
  for (const QModelIndex& index : tblRecords->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  // Sorted by view row, so entries come in the order shown, newest first under the default date
  // sort.
  std::sort(rows.begin(), rows.end());
  std::vector<int> entries;
  // Each view row is mapped through the proxy to its model_ entry.
  for (const int row : rows) entries.push_back(filter_.mapToSource(filter_.index(row, 0)).row());
  return entries;
}

std::vector<int> HistoryForm::ShownEntries() const {
  std::vector<int> entries;
  // All rows the filter lets through, in view order; exports of all records use these.
  for (int row = 0; row < filter_.rowCount(); ++row) {
    entries.push_back(filter_.mapToSource(filter_.index(row, 0)).row());
  }
  return entries;
}

void HistoryForm::CompareChosen() {
  const std::vector<int> chosen = ChosenEntries();
  // Any sustained write among the chosen decides the path, then any queue test; only plain records
  // go on below.
  if (std::any_of(chosen.begin(), chosen.end(),
                  [&](int entry) { return model_.At(entry).sustained != nullptr; })) {
    CompareChosenSustained(chosen);
    return;
  }
  const auto isTest = [&](int entry) { return model_.At(entry).queue != nullptr; };
  if (std::any_of(chosen.begin(), chosen.end(), isTest)) {
    CompareChosenTests(chosen);
    return;
  }
  // With two records, the earlier start is treated as before and the later as after, whatever
  // order they were chosen in.
  if (chosen.size() == 2) {
    const history::HistoryRecord* a = &model_.At(chosen[0]).record;
    const history::HistoryRecord* b = &model_.At(chosen[1]).record;
    if (b->run.startedUnixMs < a->run.startedUnixMs) std::swap(a, b);
    ShowComparison(*a, *b);
    return;
  }
  // None, or more than two.
  if (chosen.size() != 1) {
    lblCompareNotes->setText(Utf8(wording::ChooseOneOrTwoText()));
    return;
  }
  const history::HistoryRecord& record = model_.At(chosen[0]).record;
  // The previous run is looked for among all entries, own and opened, through each entry's record
  // member.
  const history::HistoryRecord* previous =
      history::FindPrevious(record, model_.Entries(), &HistoryTableModel::Entry::record);
  if (previous == nullptr) {
    ShowNoPrevious(record);
    return;
  }
  ShowComparison(*previous, record);
}

void HistoryForm::CompareChosenTests(const std::vector<int>& chosen) {
  if (chosen.size() == 2) {
    const HistoryTableModel::Entry* a = &model_.At(chosen[0]);
    const HistoryTableModel::Entry* b = &model_.At(chosen[1]);
    // One queue test and one record of another kind cannot be compared.
    if (!a->queue || !b->queue) {
      tblCompare->setRowCount(0);
      lblCompareNotes->setText(Utf8(wording::DifferentKindsText()));
      return;
    }
    // The earlier start goes first.
    if (b->StartedUnixMs() < a->StartedUnixMs()) std::swap(a, b);
    ShowTestComparison(*a->queue, *b->queue);
    return;
  }
  if (chosen.size() != 1) {
    lblCompareNotes->setText(Utf8(wording::ChooseOneOrTwoText()));
    return;
  }
  // With one chosen, the caller routed here only because it is a queue test, so queue is set.
  const history::QueueRecord& record = *model_.At(chosen[0]).queue;
  std::vector<const history::QueueRecord*> tests;
  // All queue tests in the model are candidates, opened files included.
  for (const HistoryTableModel::Entry& entry : model_.Entries()) {
    if (entry.queue) tests.push_back(entry.queue.get());
  }
  const history::QueueRecord* previous = history::FindPreviousQueueRun(record, tests);
  if (previous == nullptr) {
    tblCompare->setRowCount(0);
    lblCompareNotes->setText(Utf8(wording::NoPreviousRunText()));
    return;
  }
  ShowTestComparison(*previous, record);
}

// Taken by value, because a found previous write is put in front of the chosen one.
void HistoryForm::CompareChosenSustained(std::vector<int> chosen) {
  // With one sustained write chosen, its previous run is found first.
  if (chosen.size() == 1 && model_.At(chosen[0]).sustained) {
    // One: with the previous write of the same drive and settings.
    const HistoryTableModel::Entry& one = model_.At(chosen[0]);
    std::optional<int> previous;
    for (int entry = 0; entry < static_cast<int>(model_.Entries().size()); ++entry) {
      const HistoryTableModel::Entry& other = model_.At(entry);
      // The latest entry with the same drive and settings keys that started earlier: for runs at
      // 100, 200 and 300 ms, choosing the one at 300 picks the one at 200.
      if (other.sustained && other.driveKey == one.driveKey &&
          other.settingsKey == one.settingsKey && other.StartedUnixMs() < one.StartedUnixMs() &&
          (!previous || other.StartedUnixMs() > model_.At(*previous).StartedUnixMs())) {
        previous = entry;
      }
    }
    if (!previous) {
      tblCompare->setRowCount(0);
      lblCompareNotes->setText(Utf8(wording::NoPreviousRunText()));
      return;
    }
    // The previous write goes in front, as chosen[0].
    chosen.insert(chosen.begin(), *previous);
  }
  // Two chosen of which one is not sustained are handled below, as a refusal.
  if (chosen.size() != 2) {
    tblCompare->setRowCount(0);
    lblCompareNotes->setText(Utf8(wording::ChooseOneOrTwoText()));
    return;
  }
  const HistoryTableModel::Entry* a = &model_.At(chosen[0]);
  const HistoryTableModel::Entry* b = &model_.At(chosen[1]);
  // A mixed pair is refused by this window; two sustained writes are refused by the comparison's
  // own rules.
  std::optional<std::string> refusal;
  if (!a->sustained || !b->sustained) {
    refusal = wording::SustainedOtherKindText();
  } else {
    refusal = history::SustainedComparisonRefusal(*a->sustained, *b->sustained);
  }
  if (refusal) {
    tblCompare->setRowCount(0);
    lblCompareNotes->setText(Utf8(*refusal));
    return;
  }
  // The earlier start goes first.
  if (b->StartedUnixMs() < a->StartedUnixMs()) std::swap(a, b);
  const auto date = [](const history::SustainedRecord& r) {
    return wording::DateTimeText(sys::LocalCivilTime(r.startedUnixMs));
  };
  // A date row comes first, with an empty change cell.
  std::vector<history::ComparisonRow> rows = {
      {wording::DateColumn(), date(*a->sustained), date(*b->sustained), ""}};
  for (history::ComparisonRow& row :
       history::SustainedComparisonRows(*a->sustained, *b->sustained, separator_)) {
    rows.push_back(std::move(row));
  }
  // Numeric changes are right-aligned.
  FillComparison(*tblCompare, rows, true);
  // The notes list each write's levels, the earlier's first.
  lblCompareNotes->setText(Utf8(wording::SustainedLevelsText(a->sustained->levels) + "\n" +
                                wording::SustainedLevelsText(b->sustained->levels)));
  // The chart is shown beside the table; ChartChosenSustained orders the pair by start itself.
  ChartChosenSustained(chosen);
}

// Returns true once the chart is shown; returns false with a note when any entry is not sustained,
// when there are none or more than two, or when the pair is refused.
bool HistoryForm::ChartChosenSustained(const std::vector<int>& entries) {
  std::vector<const history::SustainedRecord*> chosen;
  for (const int entry : entries) {
    if (!model_.At(entry).sustained) {
      lblCompareNotes->setText(Utf8(wording::SustainedOtherKindText()));
      return false;
    }
    chosen.push_back(model_.At(entry).sustained.get());
  }
  if (chosen.empty() || chosen.size() > 2) {
    lblCompareNotes->setText(Utf8(wording::ChooseOneOrTwoText()));
    return false;
  }
  if (chosen.size() == 2) {
    if (const std::optional<std::string> refusal =
            history::SustainedComparisonRefusal(*chosen[0], *chosen[1])) {
      lblCompareNotes->setText(Utf8(*refusal));
      return false;
    }
    // The earlier write goes first.
    if (chosen[1]->startedUnixMs < chosen[0]->startedUnixMs) std::swap(chosen[0], chosen[1]);
  }
  // The chart window is created once and reused for every later chart.
  if (sustainedChart_ == nullptr) sustainedChart_ = new SustainedChartWindow(this);
  sustainedChart_->ShowRecords(chosen);
  sustainedChart_->Bring();
  return true;
}

void HistoryForm::ShowTestComparison(const history::QueueRecord& before,
                                     const history::QueueRecord& after) {
  // The first row shows both runs' start times.
  const auto date = [](const history::QueueRecord& r) {
    return wording::DateTimeText(sys::LocalCivilTime(r.startedUnixMs));
  };
  std::vector<history::ComparisonRow> rows = {
      {wording::DateColumn(), date(before), date(after), ""}};
  for (history::ComparisonRow& row : history::QueueComparisonRows(before, after, separator_)) {
    rows.push_back(std::move(row));
  }
  // Queue changes are words, so they stay left-aligned.
  FillComparison(*tblCompare, rows, false);
  std::string notes;
  // The comparison's notes, one per line, with the unit text last.
  for (const std::string& line : history::QueueComparisonLines(before, after, separator_)) {
    notes += line + '\n';
  }
  // The list beside counts its rate columns' MB otherwise.
  notes += wording::QueueComparisonUnitText();
  lblCompareNotes->setText(Utf8(notes).trimmed());
}

void HistoryForm::ChartChosenTests(const std::vector<int>& entries) {
  std::vector<const history::QueueRecord*> chosen;
  for (const int entry : entries) {
    // Every entry must be a queue test; one of another kind stops the chart with a note.
    if (!model_.At(entry).queue) {
      lblCompareNotes->setText(Utf8(wording::DifferentKindsText()));
      return;
    }
    chosen.push_back(&*model_.At(entry).queue);
  }
  // The earlier start goes first.
  if (chosen.size() == 2 && chosen[1]->startedUnixMs < chosen[0]->startedUnixMs) {
    std::swap(chosen[0], chosen[1]);
  }
  std::vector<QueueChartSeries> series;
  for (const history::QueueRecord* record : chosen) {
    QueueChartSeries s;
    // Each line is labelled with its test, its drive and its start.
    s.label = wording::QueueChartLabel(
        wording::QueueTestLabel(record->result.test), history::DriveName(*record),
        wording::DateTimeText(sys::LocalCivilTime(record->startedUnixMs)));
    for (const engine::QueueLoop& loop : record->result.loops) {
      // One rate per loop, in the loops' order.
      s.loopRates.push_back(loop.BytesPerSecond());
    }
    s.median = record->result.spread.median;
    // Of two, the earlier is marked as the one compared with.
    s.compared = chosen.size() == 2 && record == chosen[0];
    series.push_back(std::move(s));
  }
  // Created once, then reused.
  if (queueChart_ == nullptr) queueChart_ = new QueueChartWindow(this);
  queueChart_->ShowSeries(std::move(series));
  queueChart_->Bring();
}

void HistoryForm::ChartChosen() {
  // Any sustained write sends the whole selection to the sustained chart, which turns mixes down.
  if (const std::vector<int> entries = ChosenEntries();
      std::any_of(entries.begin(), entries.end(),
                  [&](int entry) { return model_.At(entry).sustained != nullptr; })) {
    ChartChosenSustained(entries);
    return;
  }
  // Queue charts only for one or two entries; more, with a queue test among them, fall through and
  // get the count note below.
  if (const std::vector<int> entries = ChosenEntries();
      !entries.empty() && entries.size() <= 2 &&
      std::any_of(entries.begin(), entries.end(),
                  [&](int entry) { return model_.At(entry).queue != nullptr; })) {
    ChartChosenTests(entries);
    return;
  }
  std::vector<const history::HistoryRecord*> chosen;
  // The plain chart reads each chosen entry's record member.
  for (const int entry : ChosenEntries()) chosen.push_back(&model_.At(entry).record);
  if (chosen.empty() || chosen.size() > 2) {
    lblCompareNotes->setText(Utf8(wording::ChooseOneOrTwoText()));
    return;
  }
  // The earlier start goes first.
  if (chosen.size() == 2 && chosen[1]->run.startedUnixMs < chosen[0]->run.startedUnixMs) {
    std::swap(chosen[0], chosen[1]);
  }
  std::vector<ui::ChartRow> rows;
  for (const history::HistoryRecord* record : chosen) {
    // Records that kept no speed data are left out; if the earlier of two has none, only the later
    // is drawn, not marked as compared.
    if (!record->run.speed) continue;
    const std::string when =
        wording::DateTimeText(sys::LocalCivilTime(record->run.startedUnixMs));
    // Of two, the earlier is the one compared with, drawn dashed.
    const bool compared = chosen.size() == 2 && record == chosen[0];
    rows.push_back(RecordChartRow(record->run, *record->run.speed, when, compared));
  }
  // None of the chosen kept speed data.
  if (rows.empty()) {
    lblCompareNotes->setText(Utf8(wording::NoSpeedKeptText()));
    return;
  }
  // Created once, then reused.
  if (chart_ == nullptr) chart_ = new TfrmChart(this);
  chart_->ShowRows(std::move(rows));
  chart_->Bring();
}

// The record is not used; the table is emptied and the note says there is no previous run.
void HistoryForm::ShowNoPrevious(const history::HistoryRecord& /*record*/) {
  tblCompare->setRowCount(0);
  lblCompareNotes->setText(Utf8(wording::NoPreviousRunText()));
}

void HistoryForm::ShowComparison(const history::HistoryRecord& before,
                                 const history::HistoryRecord& after) {
  const auto date = [](const history::HistoryRecord& r) {
    return wording::DateTimeText(sys::LocalCivilTime(r.run.startedUnixMs));
  };
  // A date row comes first, then the comparison's own rows.
  std::vector<history::ComparisonRow> rows = {
      {wording::DateColumn(), date(before), date(after), ""}};
  for (history::ComparisonRow& row : history::ComparisonRows(before, after, separator_)) {
    rows.push_back(std::move(row));
  }
  // Numeric changes are right-aligned.
  FillComparison(*tblCompare, rows, true);
  std::string notes;
  // Each note on its own line; trimmed drops the last newline.
  for (const std::string& note : history::ComparisonNotes(before, after)) notes += note + '\n';
  lblCompareNotes->setText(Utf8(notes).trimmed());
}

void HistoryForm::DeleteChosen() {
  const std::vector<int> chosen = ChosenEntries();
  // Nothing chosen: no question is asked.
  if (chosen.empty()) return;
  std::vector<std::string> ids;
  for (const int entry : chosen) {
    // Only records from the window's own history can be deleted; a single record from an opened
    // file stops the whole deletion.
    if (!model_.At(entry).own) {
      sys::ApplicationMessageBox(wording::OnlyOwnRecordsDeletableText(),
                                      Bytes(windowTitle()), sys::MB_ICONEXCLAMATION);
      return;
    }
    ids.push_back(model_.At(entry).Id());
  }
  // The question states how many records will go; only a Yes goes on.
  if (!confirm(wording::DeleteQuestionText(ids.size()))) return;
  // With no deleteRecords handler, nothing is deleted; the outcome comes back through Deleted.
  if (access_.deleteRecords) access_.deleteRecords(std::move(ids));
}

// On an error, the note says so and the rows stay as they are; on success, the note is set and the
// history is read again.
void HistoryForm::Deleted(std::size_t removed, int error) {
  if (error != 0) {
    loadNote_ = Utf8(wording::HistoryDeleteFailedText(error));
    ShowCount();
    return;
  }
  loadNote_ = Utf8(wording::DeletedText(removed));
  Reload();
}

void HistoryForm::ExportRecords(Format format, bool chosenOnly) {
  // From the dialog to the save's outcome; the dialog and the save may wait on a drive while the
  // window goes on.
  if (exporting_) return;
  // Copies, taken now: while the dialog asks, a reload may replace the rows.
  std::vector<history::HistoryRecord> copies;
  std::vector<history::QueueRecord> testCopies;
  std::vector<history::SustainedRecord> sustainedCopies;
  // The chosen rows or all rows the filter shows, each sorted by kind: sustained first, then queue
  // test, else plain record.
  for (const int entry : chosenOnly ? ChosenEntries() : ShownEntries()) {
    if (model_.At(entry).sustained) {
      sustainedCopies.push_back(*model_.At(entry).sustained);
    } else if (model_.At(entry).queue) {
      testCopies.push_back(*model_.At(entry).queue);
    } else {
      copies.push_back(model_.At(entry).record);
    }
  }
  // Nothing to export.
  if (copies.empty() && testCopies.empty() && sustainedCopies.empty()) return;
  if (format != Format::JsonLines && copies.empty() && testCopies.empty()) {
    // Only sustained writes, which only JSON Lines carries: nothing to ask a file for.
    loadNote_ = Utf8(wording::SustainedExportSkippedText(sustainedCopies.size()));
    ShowCount();
    return;
  }
  // The format's suffix and filter.
  const ExportKind kind = KindOf(format);
  // One dialog, made on first use; its suffix and filter are set each time, since the format can
  // differ.
  if (exportDialog_ == nullptr) {
    exportDialog_ = NewFileDialog(this, true, kind.suffix, {kind.filter});
    exportDialog_->setObjectName(QStringLiteral("ExportDialog"));
  }
  exportDialog_->setDefaultSuffix(kind.suffix);
  exportDialog_->setNameFilters({kind.filter});
  // Set before the dialog, so a second export cannot begin while it asks or while the save runs;
  // it is cleared in the save's callback or when the dialog is cancelled.
  exporting_ = true;
  const std::optional<toolkit::ChosenFile> chosen = toolkit::ChooseFile(*exportDialog_);
  // Cancelled: no file, no note.
  if (!chosen) {
    exporting_ = false;
    return;
  }

  // Pointers into the copies, which outlive the synchronous ExportRecords call below.
  std::vector<const history::HistoryRecord*> records;
  for (const history::HistoryRecord& record : copies) records.push_back(&record);
  std::vector<const history::QueueRecord*> tests;
  for (const history::QueueRecord& test : testCopies) tests.push_back(&test);
  // Both options follow the one privacy check box.
  const history::LineOptions options{chkPrivate->isChecked(), chkPrivate->isChecked()};
  // JsonLines unless the switch below picks another format.
  history::ExportFormat exportFormat = history::ExportFormat::JsonLines;
  switch (format) {
    case Format::Csv: exportFormat = history::ExportFormat::Csv; break;
    case Format::Markdown: exportFormat = history::ExportFormat::Markdown; break;
    case Format::JsonLines: break;
  }
  // The sustained writes' lines follow the others' in JSON Lines, as the terminal writes them; the
  // tables leave them out, and say so.
  std::string bytes = records.empty() && tests.empty()
                          ? std::string()
                          : history::ExportRecords(exportFormat, records, tests, options);
  // The number of sustained writes left out of a table format.
  std::size_t skipped = 0;
  if (exportFormat == history::ExportFormat::JsonLines) {
    for (const history::SustainedRecord& record : sustainedCopies) {
      bytes += history::SustainedRecordLine(record, options) + '\n';
    }
  } else {
    skipped = sustainedCopies.size();
  }
  // The chosen path, in the file system's encoding, for the note.
  const std::string path = QFile::encodeName(chosen->path).toStdString();
  // For example, 3 records, 1 test and 2 sustained writes saved as CSV give 2 skipped and a count
  // of 4.
  const std::size_t count = records.size() + tests.size() + sustainedCopies.size() - skipped;
  // The bytes are written off the GUI thread; the callback sets the note, reports any failure,
  // releases exporting_ and signals the outcome.
  toolkit::SaveChosenFileInBackground(
      this, *chosen, std::move(bytes), [this, path, count, skipped](toolkit::SaveOutcome outcome) {
        const bool ok = outcome == toolkit::SaveOutcome::Saved;
        loadNote_ = Utf8(ok ? wording::ExportedText(count, path) : wording::ExportFailedText(path));
        if (skipped > 0) {
          loadNote_ += QStringLiteral("　") + Utf8(wording::SustainedExportSkippedText(skipped));
        }
        ShowCount();
        toolkit::ShowSaveFailure(outcome);
        exporting_ = false;
        emit ExportFinished(ok);
      });
}

void HistoryForm::OpenFileClick() {
  // A dialog already open is not opened again.
  if (opening_) return;
  // One open dialog, made on first use; it offers JSON Lines and all files.
  if (openDialog_ == nullptr) {
    openDialog_ = NewFileDialog(
        this, false, {},
        {QStringLiteral("JSON Lines (*.jsonl *.json)"), Utf8(wording::AllFilesFilter())});
    openDialog_->setObjectName(QStringLiteral("OpenDialog"));
  }
  opening_ = true;
  const std::optional<toolkit::ChosenFile> chosen = toolkit::ChooseFile(*openDialog_);
  // Released once the dialog returns; the opening that follows runs on its own.
  opening_ = false;
  if (!chosen) return;
  // Its drive did not answer the dialog: reading would wait on it all the same.
  if (!chosen->answered) {
    OpenFailed(ETIMEDOUT);
    return;
  }
  // The file is checked and then read off the GUI thread.
  OpenFile(chosen->path);
}

void HistoryForm::OpenFailed(int error) {
  // The failure is shown in a message box, and FileOpened is emitted anyway, so that a listener
  // hears the end of every opening.
  sys::ApplicationMessageBox(wording::HistoryReadFailedText(error), Bytes(windowTitle()),
                                  sys::MB_ICONEXCLAMATION);
  emit FileOpened();
}

void HistoryForm::OpenFile(const QString& path) {
  const std::string file = QFile::encodeName(path).toStdString();
  // The file's name only, without its folder, labels the opened records.
  const QString name = QFileInfo(path).fileName();
  // The reading has no deadline (a long file on a slow drive takes its time), so the drive must
  // first answer an open of the file, as the reading opens it, within one.
  toolkit::StartOffGuiThread<int>(
      this,
      [file] {
        int error = 0;
        // Only the error of the trial open is kept.
        static_cast<void>(sys::OpenRegularFileForReading(file, true, &error));
        return error;
      },
      sys::DriveAnswerMs(),
      [this, file, name](std::optional<int> error) {
        // No result means the deadline passed, reported as ETIMEDOUT; a non-zero error is reported
        // as itself.
        if (!error || *error != 0) {
          OpenFailed(error.value_or(ETIMEDOUT));
          return;
        }
        // The drive answered in time, so the full read can start.
        Read(file, name);
      });
}

void HistoryForm::Read(const std::string& file, const QString& name) {
  history::ReadOptions options;
  // An opened file is read at most up to history::kMaxForeignBytes.
  options.maxBytes = history::kMaxForeignBytes;
  options.stop = stop_.get_token();
  // Unlike Reload, no match is given, and loading_ is not set.
  background_.Run<NewestRecords>(
      [file, options, name] { return ReadNewestRecords(file, true, options, name, false); },
      [this, file, name](NewestRecords newest) {
        const history::ReadOutcome& outcome = newest.outcome;
        const std::string caption = Bytes(windowTitle());
        // A read error leaves the model as it was.
        if (outcome.error != 0) {
          sys::ApplicationMessageBox(wording::HistoryReadFailedText(outcome.error), caption,
                                          sys::MB_ICONEXCLAMATION);
          emit FileOpened();
          return;
        }
        // Counted before the entries are moved into the model.
        const std::size_t count = newest.entries.size();
        const QString notices = NoticesText(outcome);
        // Added as foreign entries, which DeleteChosen refuses to delete.
        model_.AddForeign(std::move(newest.entries));
        // The filters gain the drives and settings of the opened file.
        FillFilters();
        loadNote_ = Utf8(wording::OpenedFileText(file, count));
        // The note adds how many of the file's records are shown when not all of them are.
        if (count < newest.total) {
          loadNote_ += QStringLiteral("　") + Utf8(wording::NewestShownText(count, newest.total));
        }
        ShowCount();
        // Notices are shown in a box after the note, with a warning icon when no record was read.
        if (!notices.isEmpty()) {
          sys::ApplicationMessageBox(Bytes(loadNote_ + QLatin1Char('\n') + notices), caption,
                                          count == 0 ? sys::MB_ICONEXCLAMATION
                                                     : sys::MB_ICONINFORMATION);
        }
        // Emitted after success as after failure.
        emit FileOpened();
      });
}

}  // namespace ui
