/*
 * A side window that shows sustained-write records. ShowRecords turns them into chart series, then
 * FillFigures builds the figures table from the series the chart now holds, one column per series.
 * The buttons save the chart as a PNG or copy it to the clipboard, both rendered at twice the
 * chart's pixels. Saving uses a dialog made once and kept, writes in the background, and blocks a
 * second save until the first reports back.
 */
#include "ui/sustained_chart_window.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>

#include "system/local_time.h"
#include "toolkit/file_dialog.h"
#include "toolkit/file_saving.h"
#include "toolkit/literal_text.h"
#include "toolkit/utf8_text.h"
#include "wording/chart_text.h"
#include "wording/history_texts.h"
#include "wording/sustained_texts.h"

namespace ui {
namespace {

using toolkit::Utf8;
using wording::SustainedFigure;

// The rows of the figures table, in this order.
constexpr SustainedFigure kFigures[] = {SustainedFigure::Written,  SustainedFigure::FirstFall,
                                        SustainedFigure::FastRate, SustainedFigure::AfterFallRate,
                                        SustainedFigure::Average,  SustainedFigure::Worst};

// "2026/12/14 10:00:00　Samsung SSD 980　連続書込 1 MiB Q8": a record's legend entry.
std::string LabelOf(const history::SustainedRecord& record) {
  // Joins the start time, the drive name and the write settings.
  return wording::DateTimeText(sys::LocalCivilTime(record.startedUnixMs)) + "　" +
         history::DriveName(record) + "　" +
         wording::SustainedSettingsText(record.settings.blockSize, record.settings.depth);
}

SustainedSeries SeriesOf(const history::SustainedRecord& record, bool compared) {
  // Takes the record's points and levels as they are; ShowRecords decides compared.
  return {LabelOf(record), record.outcome.points, record.levels, compared};
}

}  // namespace

SustainedChartWindow::SustainedChartWindow(QWidget* parent) : toolkit::SideWindow(parent) {
  setObjectName(QStringLiteral("SustainedChartWindow"));
  setWindowTitle(Utf8(wording::SustainedChartTitle()));
  // Closing only hides the window, so it and its chart can be shown again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  chart_ = new SustainedChart(this);
  figures_ = new QTableWidget(this);
  figures_->setObjectName(QStringLiteral("tblSustainedFigures"));
  figures_->setAccessibleName(Utf8(wording::SustainedFiguresName()));
  figures_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  figures_->setTabKeyNavigation(false);
  figures_->horizontalHeader()->setStretchLastSection(true);
  savePng_ = new QPushButton(QString::fromUtf8("PNG で保存..."), this);
  savePng_->setObjectName(QStringLiteral("cmdSaveSustainedPng"));
  copy_ = new QPushButton(QString::fromUtf8("画像をコピー"), this);
  copy_->setObjectName(QStringLiteral("cmdCopySustainedImage"));
  close_ = new QPushButton(QString::fromUtf8("閉じる"), this);
  close_->setObjectName(QStringLiteral("cmdCloseSustainedChart"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(savePng_);
  buttons->addWidget(copy_);
  buttons->addStretch();
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chart_, 3);
  layout->addWidget(figures_, 1);
  layout->addLayout(buttons);
  connect(savePng_, &QPushButton::clicked, this, [this] { SavePicture(); });
  connect(copy_, &QPushButton::clicked, this, [this] { CopyImage(); });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  ResizeWithinScreen(QSize(900, 680));
}

// Any number of records is drawn. Only exactly two get a dashed earlier one, and only a single
// record gets its recovery added.
void SustainedChartWindow::ShowRecords(
    const std::vector<const history::SustainedRecord*>& records) {
  std::vector<SustainedSeries> series;
  for (const history::SustainedRecord* record : records) {
    // Of two, the earlier is the one compared with, drawn dashed.
    series.push_back(SeriesOf(*record, records.size() == 2 && record == records.front()));
  }
  // One record's recovery: its second write after the rest, where it wrote anything.
  if (records.size() == 1 && records.front()->recovery &&
      !records.front()->recovery->outcome.points.empty()) {
    const run::SustainedRecovery& recovery = *records.front()->recovery;
    series.push_back(
        {wording::SustainedRecoveryLabel(), recovery.outcome.points, recovery.levels, false});
  }
  // Set before SetSeries, so the empty note speaks of no record and the x axis ends at the series'
  // own end.
  chart_->SetLive(false);
  chart_->SetBytesSpan(0);
  chart_->SetSeries(std::move(series));
  // FillFigures reads the series back from the chart, so it must follow SetSeries.
  FillFigures();
}

void SustainedChartWindow::FillFigures() {
  // A column per series, a line per figure.
  const std::vector<SustainedSeries>& series = chart_->Series();
  // clear removes the old items and headers before the counts change.
  figures_->clear();
  figures_->setColumnCount(static_cast<int>(series.size()) + 1);
  figures_->setRowCount(static_cast<int>(std::size(kFigures)));
  QStringList titles{Utf8(wording::ItemColumn())};
  for (const SustainedSeries& one : series) titles << Utf8(one.label);
  figures_->setHorizontalHeaderLabels(titles);
  figures_->verticalHeader()->hide();
  for (int row = 0; row < static_cast<int>(std::size(kFigures)); ++row) {
    const SustainedFigure figure = kFigures[row];
    // Column 0 names the figure; each later column gives one series' value for it.
    figures_->setItem(row, 0, new QTableWidgetItem(Utf8(wording::SustainedFigureName(figure))));
    for (std::size_t column = 0; column < series.size(); ++column) {
      auto* item =
          new QTableWidgetItem(Utf8(wording::SustainedFigureText(series[column].levels, figure)));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      figures_->setItem(row, static_cast<int>(column) + 1, item);
    }
  }
  figures_->resizeColumnsToContents();
  figures_->resizeRowsToContents();
  for (int column = 1; column < figures_->columnCount(); ++column) {
    // Series columns get at least 180 px after fitting, so short values don't leave them narrow.
    figures_->setColumnWidth(column, std::max(figures_->columnWidth(column), 180));
  }
}

QByteArray SustainedChartWindow::PngBytes() const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // Renders at twice the chart's current size. If the buffer cannot open or the encoding fails,
  // the result is an empty array.
  if (!buffer.open(QIODevice::WriteOnly) ||
      !chart_->Render(chart_->size(), 2).save(&buffer, "PNG")) {
    return {};
  }
  return bytes;
}

void SustainedChartWindow::CopyImage() const {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    // Copies at twice the on-screen pixels, as the saved PNG does.
    clipboard->setImage(chart_->Render(chart_->size(), 2));
  }
}

void SustainedChartWindow::SavePicture() {
  // saving_ stays set from the dialog until the background save reports back, so a second click in
  // between does nothing.
  if (saving_) return;
  saving_ = true;
  if (saveDialog_ == nullptr) {
    saveDialog_ = new toolkit::FileDialog(this);
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    saveDialog_->setObjectName(QStringLiteral("SavePngDialog"));
    saveDialog_->setDefaultSuffix(QStringLiteral("png"));
    saveDialog_->setWindowTitle(Utf8(wording::ChartSaveTitle(false)));
    saveDialog_->setNameFilter(Utf8(wording::ChartFileFilter(false)));
    toolkit::DescribeFilesInDefaultLocale(*saveDialog_);
  }
  const std::optional<toolkit::ChosenFile> chosen = toolkit::ChooseFile(*saveDialog_);
  if (!chosen) {
    // A cancelled dialog clears the guard at once.
    saving_ = false;
    return;
  }
  // Made before the file is touched: a picture that cannot be made changes nothing.
  const QByteArray bytes = PngBytes();
  toolkit::SaveBytes saved;
  // saved stays empty when PngBytes failed.
  if (!bytes.isEmpty()) saved.emplace(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  toolkit::SaveChosenFileInBackground(this, *chosen, std::move(saved),
                                      [this](toolkit::SaveOutcome outcome) {
                                        // The failure is shown and the guard cleared before
                                        // PictureSaved, which tells listeners whether the file was
                                        // written.
                                        toolkit::ShowSaveFailure(outcome);
                                        saving_ = false;
                                        emit PictureSaved(outcome == toolkit::SaveOutcome::Saved);
                                      });
}

}  // namespace ui
