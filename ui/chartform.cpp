/*
 * Runs the chart window in one of two modes. In the first, FollowRun stores a snapshot source and
 * a row describer, then starts a timer whose Refresh builds live rows from the latest snapshot. In
 * the second, ShowRows stops the timer and shows fixed rows. Either way, Show passes the rows to
 * the chart and derives the table's lines from the rows the chart then holds. The table's height
 * is kept between 2 lines and a screen-dependent limit. SavePicture reuses one dialog, and the
 * `saving_` flag blocks a second save until the first one's outcome arrives.
 */
#include "ui/chartform.h"

#include <QScreen>
#include <algorithm>

#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <optional>
#include <utility>

#include "toolkit/file_dialog.h"
#include "toolkit/file_saving.h"
#include "toolkit/utf8_text.h"
#include "ui/chart_rows.h"
#include "wording/chart_text.h"

using toolkit::Utf8;

TfrmChart::TfrmChart(QWidget* parent) : toolkit::SideWindow(parent) {
  setupUi(this);
  ResizeWithinScreen(size());
  // Without delete-on-close, closing only hides the window, so it and its table model outlive
  // being closed.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The model is a member of the window, so it lives exactly as long as the table that shows it.
  tblSpeeds->setModel(&lines_);
  tblSpeeds->setAccessibleName(Utf8(wording::ChartTableName()));
  tblSpeeds->setAccessibleDescription(Utf8(wording::ChartTableDescription()));
  tblSpeeds->verticalHeader()->hide();
  // FitTableHeight uses this row height as its unit.
  tblSpeeds->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  // The figures' columns as wide as they need; the row's name, long with its drive, takes the rest
  // and is cut in the middle where it must: nothing scrolls sideways, the last columns (急な低下,
  // 温度) included.
  tblSpeeds->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Column 0 is the row's label: only it stretches, while the figure columns size to their
  // contents.
  tblSpeeds->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  tblSpeeds->horizontalHeader()->setStretchLastSection(false);
  tblSpeeds->setTextElideMode(Qt::ElideMiddle);
  tblSpeeds->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FitTableHeight();
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &TfrmChart::Refresh);
  connect(cmdSavePng, &QPushButton::clicked, this, [this] { SavePicture(false); });
  connect(cmdSaveSvg, &QPushButton::clicked, this, [this] { SavePicture(true); });
  connect(cmdCopyImage, &QPushButton::clicked, this, [this] { Chart->CopyImage(); });
  connect(cmdCloseChart, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmChart::FollowRun(SnapshotSource snapshot, DescribeRow describe) {
  snapshot_ = std::move(snapshot);
  describe_ = std::move(describe);
  // Clearing `shownAny_` makes the first Refresh draw even when the new run's version equals the
  // last one shown.
  shownAny_ = false;
  Chart->SetLive(true);
  Refresh();
  // Calling FollowRun again while following does not restart the timer.
  if (!refresh_.isActive()) refresh_.start();
}

void TfrmChart::ShowRows(std::vector<ui::ChartRow> rows) {
  refresh_.stop();
  snapshot_ = nullptr;
  Chart->SetLive(false);
  Chart->SetTimeSpan(0);
  Show(std::move(rows));
}

void TfrmChart::Show(std::vector<ui::ChartRow> rows) {
  Chart->SetRows(std::move(rows));
  // The table is built from the chart's own rows, since `rows` has been moved into the chart. This
  // keeps the table's figures and the chart's drawing the same.
  lines_.SetLines(ui::ChartTableLines(Chart->Rows()));
  FitTableHeight();
}

void TfrmChart::FitTableHeight() {
  // Every line of a run of four rows of two phases; more scroll. Set only when it changes: the
  // chart above keeps the rest of the window.
  constexpr int kFewest = 2;
  // `line` is the row height set in the constructor. `frame` is the header's height plus the frame
  // on both sides.
  constexpr int kMost = 8;
  const int line = tblSpeeds->verticalHeader()->defaultSectionSize();
  const int frame = tblSpeeds->horizontalHeader()->sizeHint().height() + 2 * tblSpeeds->frameWidth();
  // On a small screen (a desktop scaled up) no more than a quarter of it: the chart comes first.
  int most = kMost;
  // A screen 1080 pixels high, with a 30-pixel frame and 22-pixel lines, gives (270 - 30) / 22 =
  // 10, which is clamped to 8. A screen 600 pixels high gives (150 - 30) / 22 = 5 lines.
  if (const QScreen* shown = screen()) {
    most = std::clamp((shown->availableGeometry().height() / 4 - frame) / line, kFewest, kMost);
  }
  // Even an empty table keeps room for 2 lines.
  const int lines = std::clamp(lines_.rowCount(), kFewest, most);
  const int height = frame + lines * line;
  // The fixed height is set only when it differs, so each refresh does not cause a new layout.
  if (tblSpeeds->minimumHeight() != height || tblSpeeds->maximumHeight() != height) {
    tblSpeeds->setFixedHeight(height);
  }
}

void TfrmChart::Refresh() {
  if (!snapshot_) return;
  const run::SpeedSnapshot snapshot = snapshot_();
  bool running = false;
  // The timer stops once no row is running. The snapshot taken in this same call is still drawn,
  // which is the one last look after the run ends.
  for (const run::SampledRow& row : snapshot.rows) running |= row.running;
  if (!running) refresh_.stop();
  // An unchanged version means nothing new to draw. This check comes after the stop decision, so
  // an idle snapshot still stops the timer.
  if (shownAny_ && snapshot.version == shownVersion_) return;
  std::vector<ui::ChartRow> rows;
  for (const run::SampledRow& sampled : snapshot.rows) {
    // Without a describer, each row gets an empty label and no listed figures.
    LiveRowFacts facts = describe_ ? describe_(sampled.number) : LiveRowFacts{};
    rows.push_back(ui::LiveChartRow(sampled, std::move(facts.label), std::move(facts.listed)));
  }
  Chart->SetTimeSpan(snapshot.nowSeconds);
  Show(std::move(rows));
  shownVersion_ = snapshot.version;
  shownAny_ = true;
}

void TfrmChart::SavePicture(bool svg) {
  // The flag is cleared when the dialog is cancelled, or in the save's completion callback, so
  // only one dialog or save is active at a time.
  if (saving_) return;
  saving_ = true;
  if (saveDialog_ == nullptr) {
    saveDialog_ = new toolkit::FileDialog(this);
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    toolkit::DescribeFilesInDefaultLocale(*saveDialog_);
  }
  saveDialog_->setWindowTitle(Utf8(wording::ChartSaveTitle(svg)));
  saveDialog_->setObjectName(svg ? QStringLiteral("SaveSvgDialog")
                                 : QStringLiteral("SavePngDialog"));
  saveDialog_->setDefaultSuffix(svg ? QStringLiteral("svg") : QStringLiteral("png"));
  saveDialog_->setNameFilter(Utf8(wording::ChartFileFilter(svg)));
  const std::optional<toolkit::ChosenFile> chosen = toolkit::ChooseFile(*saveDialog_);
  if (!chosen) {
    saving_ = false;
    return;
  }
  // Made before the file is touched: a picture that cannot be made changes nothing.
  const QByteArray bytes = svg ? Chart->SvgBytes() : Chart->PngBytes(2);
  toolkit::SaveBytes saved;
  // If the picture comes out empty, `saved` is left unset rather than holding zero bytes.
  if (!bytes.isEmpty()) saved.emplace(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  toolkit::SaveChosenFileInBackground(this, *chosen, std::move(saved),
                                       [this](toolkit::SaveOutcome outcome) {
                                         toolkit::ShowSaveFailure(outcome);
                                         saving_ = false;
                                         // The signal carries true only for the Saved outcome. Any
                                         // failure has already been shown by ShowSaveFailure.
                                         emit PictureSaved(outcome == toolkit::SaveOutcome::Saved);
                                       });
}
