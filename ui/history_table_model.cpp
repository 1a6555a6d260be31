/*
 * Presents three kinds of history entry in one table model: run rows, queue tests and sustained
 * writes. Queue tests and sustained writes are held in shared pointers to const, while run rows
 * are held by value. Each method checks the sustained pointer first, then the queue pointer, and
 * otherwise uses the run record. `data` draws its display text from ShownOf, its tooltips from
 * ToolTip and its sort values from SortNumber. HistoryFilter calls SortNumber directly when
 * sorting and matches each entry's drive and settings keys when filtering. ReadNewestRecords reads
 * a file through callbacks: it keeps the newest `keep` rows and tests merged, adds every matching
 * sustained write, and collects the filter's choices from all records read.
 */
#include "ui/history_table_model.h"

#include <QBrush>
#include <QFont>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <new>

#include "history/queue_comparison.h"
#include "system/local_time.h"
#include "toolkit/literal_text.h"
#include "toolkit/utf8_text.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"
#include "wording/number_text.h"
#include "wording/queue_record_texts.h"
#include "wording/sustained_texts.h"

namespace ui {
namespace {

using toolkit::Utf8;

// The order matches the columns Write through RandomRead, so `column - Write` indexes this array.
constexpr engine::WorkerPhase kRateColumns[] = {
    engine::WorkerPhase::Write, engine::WorkerPhase::Read, engine::WorkerPhase::RandomWrite,
    engine::WorkerPhase::RandomRead};

// A rate with one decimal, as a table cell; the exact text is in the cell's tooltip.
QString RateCell(float rate, char separator) {
  // In fixed notation a float's largest value has 39 digits before the point, so 64 characters
  // hold any rate with one decimal.
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(rate),
                                          std::chars_format::fixed, 1);
  QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(end - buffer));
  // A ',' separator turns 123.4 into "123,4".
  if (separator != '.') text.replace(QLatin1Char('.'), QLatin1Char(separator));
  return text;
}

// A queue test's median rate in the column of its order and direction, in the column's MB (2^20
// bytes); none where the column is not the test's.
std::optional<double> QueueColumnRate(const history::QueueRecord& record,
                                      engine::WorkerPhase phase) {
  // A test fills a column only when its offset order matches the column's randomness and it made
  // requests in the column's direction. A random mixed test with both reads and writes therefore
  // fills both RandomWrite and RandomRead.
  const engine::QueueTestResult& result = record.result;
  const bool write =
      phase == engine::WorkerPhase::Write || phase == engine::WorkerPhase::RandomWrite;
  const bool random = engine::IsRandom(phase);
  if (random != (result.test.order == engine::OffsetOrder::Random)) return std::nullopt;
  if ((write ? result.write : result.read).requests == 0) return std::nullopt;
  // The median is taken over the per-loop rates of that direction, then divided by 2^20 to get the
  // column's MB.
  return engine::SpreadOfLoops(history::LoopRates(result, write)).median / (1 << 20);
}

// A column's MB: 2^20 bytes.
constexpr double kColumnMB = 1 << 20;

// A sustained write's settings, with how it ended where that leaves a partial result.
std::string SustainedSettingsCell(const history::SustainedRecord& record) {
  // For a partial result, the way the write ended is appended in brackets.
  std::string text =
      wording::SustainedSettingsText(record.settings.blockSize, record.settings.depth);
  if (record.Partial()) {
    text += "（" + wording::SustainedEndWord(record.outcome.error, true, record.outcome.end) + "）";
  }
  return text;
}

// "最初の落ち込み 24.3 GB" ("なし" where it never fell).
std::string FirstFallText(const history::SustainedRecord& record) {
  // The name and the figure are joined with a space. SustainedFigureText gives the figure's own
  // text for a write that never fell.
  return wording::SustainedFigureName(wording::SustainedFigure::FirstFall) + " " +
         wording::SustainedFigureText(record.levels, wording::SustainedFigure::FirstFall);
}

// The order the settings filter and column sort by: after a block size's rows and tests.
std::int64_t SustainedSettingsOrder(const engine::SustainedSettings& settings) {
  // Block 4096 at depth 32 gives 409600000 + 99000 + 32 = 409699032. Queue tests use +50000 and
  // run rows add only their count, so within one block size the offset sets the kinds' order.
  return std::int64_t{settings.blockSize} * 100000 + 99000 + settings.depth;
}

}  // namespace

HistoryTableModel::HistoryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

std::string HistoryTableModel::SettingsKey(const history::HistoryRecord& record) {
  // Block 4096, count 100 and random give "4096x100r".
  return std::to_string(record.run.order.blockSize) + "x" + std::to_string(record.run.order.count) +
         (record.run.order.random ? "r" : "s");
}

std::string HistoryTableModel::SettingsKey(const history::QueueRecord& record) {
  const engine::QueueTest& test = record.result.test;
  static constexpr char kMixes[] = {'r', 'w', 'm'};
  // The "q:" prefix keeps a queue key apart from a run key, which starts with a digit. A mixed
  // test also appends its read percentage, so tests differing only in mix get different keys.
  std::string key = "q:" + engine::QueueTestName(test) + ' ' + kMixes[static_cast<int>(test.mix)];
  if (test.mix == engine::QueueMix::Mixed) key += std::to_string(test.readPercent);
  return key;
}

std::string HistoryTableModel::SettingsKey(const history::SustainedRecord& record) {
  // The "s:" prefix keeps sustained keys apart from run and queue keys.
  return "s:" + std::to_string(record.settings.blockSize) + "x" +
         std::to_string(record.settings.depth);
}

HistoryTableModel::Entry HistoryTableModel::MakeEntry(history::SustainedRecord record,
                                                      QString origin, bool own) {
  Entry entry;
  entry.driveKey = history::DriveKey(record);
  entry.settingsKey = SettingsKey(record);
  entry.driveName = Utf8(history::DriveName(record));
  // Which pointer is set marks the entry's kind. Copying an Entry shares the record rather than
  // copying it.
  entry.sustained = std::make_shared<const history::SustainedRecord>(std::move(record));
  entry.origin = std::move(origin);
  entry.own = own;
  return entry;
}

HistoryTableModel::Entry HistoryTableModel::MakeEntry(history::QueueRecord record, QString origin,
                                                      bool own) {
  Entry entry;
  entry.driveKey = history::DriveKey(record);
  entry.settingsKey = SettingsKey(record);
  entry.driveName = Utf8(history::DriveName(record));
  entry.queue = std::make_shared<const history::QueueRecord>(std::move(record));
  entry.origin = std::move(origin);
  entry.own = own;
  return entry;
}

HistoryTableModel::Entry HistoryTableModel::MakeEntry(history::HistoryRecord record, QString origin,
                                                      bool own) {
  Entry entry;
  entry.driveKey = history::DriveKey(record);
  entry.settingsKey = SettingsKey(record);
  entry.driveName = Utf8(history::DriveName(record));
  // With neither pointer set, this by-value record is the entry's content.
  entry.record = std::move(record);
  entry.origin = std::move(origin);
  entry.own = own;
  return entry;
}

void HistoryTableModel::SetOwn(std::vector<history::HistoryRecord> records) {
  // Own entries are replaced by the new list, and foreign ones are kept after them. A full reset
  // is signalled because rows both leave and arrive.
  beginResetModel();
  std::vector<Entry> kept;
  for (Entry& entry : entries_) {
    if (!entry.own) kept.push_back(std::move(entry));
  }
  entries_.clear();
  entries_.reserve(records.size() + kept.size());
  const QString own = Utf8(wording::OwnHistoryText());
  for (history::HistoryRecord& record : records) {
    entries_.push_back(MakeEntry(std::move(record), own, true));
  }
  for (Entry& entry : kept) entries_.push_back(std::move(entry));
  endResetModel();
}

void HistoryTableModel::SetOwn(std::vector<Entry> entries) {
  beginResetModel();
  // The given entries are taken as the own ones, and the current foreign entries are appended
  // after them.
  for (Entry& entry : entries_) {
    if (!entry.own) entries.push_back(std::move(entry));
  }
  entries_ = std::move(entries);
  endResetModel();
}

void HistoryTableModel::AddForeign(std::vector<Entry> entries) {
  if (entries.empty()) return;
  const int first = rowCount();
  // Foreign entries go at the end, as one insertion of all of them.
  beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
  for (Entry& entry : entries) entries_.push_back(std::move(entry));
  endInsertRows();
}

void HistoryTableModel::AddForeign(std::vector<history::HistoryRecord> records,
                                   const QString& origin) {
  if (records.empty()) return;
  const int first = rowCount();
  beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
  for (history::HistoryRecord& record : records) {
    entries_.push_back(MakeEntry(std::move(record), origin, false));
  }
  endInsertRows();
}

void HistoryTableModel::AddOwn(history::HistoryRecord record) {
  // A new own record is appended at the end, after any foreign entries. The sort proxy puts it in
  // place.
  const int row = rowCount();
  beginInsertRows({}, row, row);
  entries_.push_back(MakeEntry(std::move(record), Utf8(wording::OwnHistoryText()), true));
  endInsertRows();
}

void HistoryTableModel::AddOwn(history::QueueRecord record) {
  const int row = rowCount();
  beginInsertRows({}, row, row);
  entries_.push_back(MakeEntry(std::move(record), Utf8(wording::OwnHistoryText()), true));
  endInsertRows();
}

void HistoryTableModel::AddOwn(history::SustainedRecord record) {
  const int row = rowCount();
  beginInsertRows({}, row, row);
  entries_.push_back(MakeEntry(std::move(record), Utf8(wording::OwnHistoryText()), true));
  endInsertRows();
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // The accessible description reuses the tooltip text.
  if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
    const QString tip = ToolTip(At(index.row()), index.column());
    if (tip.isEmpty()) return {};
    if (role == Qt::ToolTipRole) return toolkit::LiteralText(tip);
    // A screen reader reads no tooltip: what a cell's says is its description, unless it only
    // repeats the cell.
    return tip == data(index, Qt::DisplayRole).toString() ? QVariant() : QVariant(tip);
  }
  const Entry& entry = At(index.row());
  const int column = index.column();
  // Only the rate columns are aligned right.
  if (role == Qt::TextAlignmentRole && column >= Write && column <= RandomRead) {
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  }
  // Foreign entries are shown in italics, whatever the column.
  if (role == Qt::FontRole && !entry.own) {
    QFont font;
    font.setItalic(true);
    return font;
  }
  // Numbers sort by their values; the texts by what they show.
  const bool rateColumn = column >= Write && column <= RandomRead;
  // For Date, Settings and the rate columns, SortNumber returns a value for every kind of entry
  // (-1 for an empty rate), so the dereference always has a value.
  if (role == kSortRole && (rateColumn || column == Date || column == Settings)) {
    return *SortNumber(entry, column);
  }
  if (role != Qt::DisplayRole && role != kSortRole) return {};
  // ShownOf fills only what the column needs. Settings text is made only for the Settings column,
  // and a rate only for the rate columns.
  const Shown shown = ShownOf(entry, column);
  switch (column) {
    case Date:
      // The start time is shown in local time. The tooltip below gives the ISO form.
      return Utf8(wording::DateTimeText(sys::LocalCivilTime(shown.startedUnixMs)));
    case Drive:
      return entry.driveName;
    case FileSystem:
      return Utf8(shown.fileSystem);
    case Settings:
      return Utf8(shown.settings);
    case Random:
      return Utf8(wording::YesNoText(shown.random));
    case Origin:
      return entry.origin;
    default:
      // The rate columns, and any column not named above, show an empty cell where there is no
      // rate.
      return shown.rate ? RateCell(*shown.rate, separator_) : QString();
  }
}

// A sustained write fills only the Write rate and leaves `random` at its default. A queue test
// fills the columns QueueColumnRate allows. A run row fills the phases it ran, and its file system
// stays empty without a drive.
HistoryTableModel::Shown HistoryTableModel::ShownOf(const Entry& entry, int column) {
  const bool rateColumn = column >= Write && column <= RandomRead;
  Shown shown;
  if (entry.sustained) {
    const history::SustainedRecord& record = *entry.sustained;
    shown.startedUnixMs = record.startedUnixMs;
    shown.fileSystem = wording::DisplayPath(record.drive.fsType);
    if (column == Settings) shown.settings = SustainedSettingsCell(record);
    if (column == Write) {
      // Average bytes per second divided by 2^20 gives the column's MB.
      shown.rate = static_cast<float>(record.levels.averageBytesPerSecond / kColumnMB);
    }
    return shown;
  }
  if (entry.queue) {
    const history::QueueRecord& record = *entry.queue;
    const engine::QueueTest& test = record.result.test;
    shown.startedUnixMs = record.startedUnixMs;
    shown.fileSystem = wording::DisplayPath(record.drive.fsType);
    if (column == Settings) shown.settings = wording::QueueTestLabel(test);
    shown.random = test.order == engine::OffsetOrder::Random;
    if (rateColumn) {
      const std::optional<double> rate = QueueColumnRate(record, kRateColumns[column - Write]);
      if (rate) shown.rate = static_cast<float>(*rate);
    }
    return shown;
  }
  const history::HistoryRecord& record = entry.record;
  const run::RunRecord& run = record.run;
  shown.startedUnixMs = run.startedUnixMs;
  if (run.drive) shown.fileSystem = wording::DisplayPath(run.drive->fsType);
  if (column == Settings) {
    shown.settings = wording::SettingsText(run.order.blockSize, run.order.count);
  }
  shown.random = run.order.random;
  if (rateColumn) {
    const engine::WorkerPhase phase = kRateColumns[column - Write];
    // A phase the row did not run leaves its cell empty.
    if (record.Phase(phase).ran) shown.rate = record.Rate(phase);
  }
  return shown;
}

QString HistoryTableModel::ToolTip(const Entry& entry, int column) const {
  if (entry.sustained) {
    const history::SustainedRecord& record = *entry.sustained;
    switch (column) {
      case Date:
        // The date's tooltip is the start time in ISO form, next to the local time in the cell.
        return Utf8(history::IsoTime(record.startedUnixMs));
      case Drive:
        return Utf8(std::string(1, record.drive.letter) + ": " +
                    wording::DisplayPath(record.drive.mountPoint));
      case Origin:
        return entry.origin;
      case Settings:
      case Write: {
        // The figure in the terminal's MB (10^6 bytes), then the levels in words.
        std::string text =
            wording::SustainedFigureName(wording::SustainedFigure::Average) + " " +
            wording::SustainedRateText(record.levels.averageBytesPerSecond) + "（" +
            wording::SustainedEndWord(record.outcome.error, record.Partial(), record.outcome.end) +
            "）\n" + FirstFallText(record) + "\n" + wording::SustainedLevelsText(record.levels);
        // The Settings and Write cells of a sustained write share this text: the average, how the
        // write ended, the first fall and the levels.
        return Utf8(text);
      }
      default:
        return {};
    }
  }
  if (entry.queue) {
    const history::QueueRecord& record = *entry.queue;
    switch (column) {
      case Date:
        return Utf8(history::IsoTime(record.startedUnixMs));
      case Drive:
        return Utf8(std::string(1, record.drive.letter) + ": " +
                    wording::DisplayPath(record.drive.mountPoint));
      case Settings:
        return Utf8(wording::QueueSummaryText(record.result, record.fileBytes, record.loopsAsked,
                                              separator_));
      case Origin:
        return entry.origin;
      default:
        break;
    }
    if (column >= Write && column <= RandomRead) {
      const std::optional<double> rate = QueueColumnRate(record, kRateColumns[column - Write]);
      // The rate is multiplied back by 2^20 into bytes per second, for the queue window's wording.
      if (!rate) return {};
      // The cell in the column's MB, the summary in the queue window's.
      return Utf8(wording::QueueRateInColumnText(*rate * (1 << 20), separator_) + '\n' +
                  wording::QueueSummaryText(record.result, record.fileBytes, record.loopsAsked,
                                            separator_));
    }
    return {};
  }
  const run::RunRecord& run = entry.record.run;
  switch (column) {
    case Date:
      return Utf8(history::IsoTime(run.startedUnixMs));
    case Drive:
      return run.drive ? Utf8(std::string(1, run.order.drive) + ": " +
                              wording::DisplayPath(run.drive->mountPoint))
                       : QString();
    case Origin:
      return entry.origin;
    default:
      break;
  }
  if (column >= Write && column <= RandomRead) {
    const engine::WorkerPhase phase = kRateColumns[column - Write];
    if (entry.record.Phase(phase).ran) {
      // The tooltip gives the rate through NumberText, next to the cell's one decimal.
      return Utf8(wording::NumberText(entry.record.Rate(phase), separator_) + " MB/秒");
    }
  }
  return {};
}

// The number used for sorting, straight from the record. Empty rate cells get -1, so they sort
// below any rate of zero or more. Columns sorted by their text get none.
std::optional<double> HistoryTableModel::SortNumber(const Entry& entry, int column) {
  if (entry.sustained) {
    const history::SustainedRecord& record = *entry.sustained;
    switch (column) {
      case Date:
        return static_cast<double>(record.startedUnixMs);
      case Settings:
        return static_cast<double>(SustainedSettingsOrder(record.settings));
      case Write:
        return record.levels.averageBytesPerSecond / kColumnMB;
      default:
        break;
    }
    // A sustained write has a rate only in the Write column. Its other rate columns sort as empty.
    if (column >= Write && column <= RandomRead) return -1.0;
    return std::nullopt;
  }
  if (entry.queue) {
    const engine::QueueTest& test = entry.queue->result.test;
    switch (column) {
      case Date:
        return static_cast<double>(entry.queue->startedUnixMs);
      // After every row's settings of the same block size: a row's count is below 2^24.
      case Settings:
        // Block 4096, depth 32 and 1 thread give 409600000 + 50000 + 3200 + 1 = 409653201.
        return static_cast<double>(std::int64_t{test.blockSize} * 100000 + 50000 +
                                   test.depth * 100 + test.threads);
      default:
        break;
    }
    if (column >= Write && column <= RandomRead) {
      return QueueColumnRate(*entry.queue, kRateColumns[column - Write]).value_or(-1.0);
    }
    return std::nullopt;
  }
  const history::HistoryRecord& record = entry.record;
  const run::WorkOrder& order = record.run.order;
  switch (column) {
    // Milliseconds since 1970 stay exact in a double for the next 280 000 years.
    case Date:
      // The run's own start time is the number that orders it.
      return static_cast<double>(record.run.startedUnixMs);
    case Settings:
      // Block 4096 and count 100 give 409600100. This is the same key FilterChoices uses, so the
      // settings filter lists choices in the column's sort order.
      return static_cast<double>(std::int64_t{order.blockSize} * 100000 + order.count);
    default:
      break;
  }
  if (column >= Write && column <= RandomRead) {
    const engine::WorkerPhase phase = kRateColumns[column - Write];
    // A phase the row did not run sorts as empty.
    return record.Phase(phase).ran ? static_cast<double>(record.Rate(phase)) : -1.0;
  }
  return std::nullopt;
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) &&
      section >= 0 && section < rowCount()) {
    // The window hides the row headers; a screen reader names each row by them, by what tells the
    // records apart rather than by a number: when, on which drive, with which settings (a test's
    // name and direction).
    const Entry& entry = At(section);
    // The row's name joins three parts: its local start time, its drive's name, and its settings
    // text for its kind.
    std::string settings;
    if (entry.sustained) {
      settings = SustainedSettingsCell(*entry.sustained) + "　" + FirstFallText(*entry.sustained);
    } else if (entry.queue) {
      settings = wording::QueueTestLabel(entry.queue->result.test);
    } else {
      const run::WorkOrder& order = entry.record.run.order;
      settings = wording::SettingsWithRandomText(order.blockSize, order.count, order.random);
    }
    return Utf8(wording::DateTimeText(sys::LocalCivilTime(entry.StartedUnixMs())) + "　") +
           entry.driveName + Utf8("　" + settings);
  }
  if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section >= Write &&
      section <= RandomRead) {
    // Where rows and deep-queue tests meet: which MB this column counts.
    return Utf8(wording::RateColumnToolTip());
  }
  // Apart from the rate tooltip above, horizontal headers answer only the display and
  // accessible-text roles. Everything else goes to the base class.
  if (orientation != Qt::Horizontal ||
      (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  QString title;
  switch (section) {
    case Date:
      title = Utf8(wording::DateColumn());
      break;
    case Drive:
      title = Utf8(wording::DriveColumn());
      break;
    case FileSystem:
      title = Utf8(wording::FileSystemColumn());
      break;
    case Settings:
      title = Utf8(wording::SettingsColumn());
      break;
    case Random:
      title = Utf8(wording::RandomColumn());
      break;
    case Origin:
      title = Utf8(wording::OriginColumn());
      break;

    default:
      if (section >= Write && section <= RandomRead) {
        title = Utf8(wording::RateColumn(kRateColumns[section - Write]));
      }
      break;
  }
  // Shown on two lines where a unit follows the name, so that the columns stay narrow enough for
  // the table to fit a small screen; a header cell's name keeps one.
  if (role == Qt::DisplayRole) {
    // A title such as "Name (unit)" shows as "Name" over "(unit)". The accessible text keeps it on
    // one line.
    title.replace(QStringLiteral(" ("), QStringLiteral("\n("));
    // The file-system column has its own multi-line title from the wording.
    if (section == FileSystem) title = Utf8(wording::FileSystemColumnLines());
  }
  return title;
}

void FilterChoices::Add(const std::string& driveKey, const QString& driveName,
                        const std::string& settingsKey, const run::WorkOrder& order) {
  // try_emplace keeps the first name given for a drive key; later names for the same key are
  // ignored. Settings are keyed by a sort number and the settings key together, so choices are
  // listed in the same order as the Settings column sorts.
  drives.try_emplace(driveKey, driveName);
  // The text only for the first of each: a long history holds few settings.
  const auto [item, added] =
      settings.try_emplace({std::int64_t{order.blockSize} * 100000 + order.count, settingsKey});
  // The label is made only when the choice is new.
  if (added) {
    item->second =
        Utf8(wording::SettingsWithRandomText(order.blockSize, order.count, order.random));
  }
}

void FilterChoices::Add(const std::string& driveKey, const QString& driveName,
                        const std::string& settingsKey, const engine::QueueTest& test) {
  drives.try_emplace(driveKey, driveName);
  const auto [item, added] = settings.try_emplace(
      {std::int64_t{test.blockSize} * 100000 + 50000 + test.depth * 100 + test.threads,
       settingsKey});
  if (added) item->second = Utf8(wording::QueueTestLabel(test));
}

void FilterChoices::Add(const std::string& driveKey, const QString& driveName,
                        const std::string& settingsKey,
                        const engine::SustainedSettings& sustained) {
  drives.try_emplace(driveKey, driveName);
  const auto [item, added] = settings.try_emplace({SustainedSettingsOrder(sustained), settingsKey});
  if (added) {
    item->second = Utf8(wording::SustainedSettingsText(sustained.blockSize, sustained.depth));
  }
}

void FilterChoices::Add(const HistoryTableModel::Entry& entry) {
  if (entry.sustained) {
    // Dispatches on the entry's kind, in the same order the model's methods check it.
    Add(entry.driveKey, entry.driveName, entry.settingsKey, entry.sustained->settings);
    return;
  }
  if (entry.queue) {
    Add(entry.driveKey, entry.driveName, entry.settingsKey, entry.queue->result.test);
    return;
  }
  Add(entry.driveKey, entry.driveName, entry.settingsKey, entry.record.run.order);
}

namespace {

// Keeps the newest `keep` of what it is given, a kind of record at a time: whenever twice as many
// have come, the older half goes, so a file of any length holds at most 2 × keep in memory.
template <typename Record>
class NewestKept {
 public:
  // With keep 3, the sixth record added cuts the list back to the newest 3. Memory stays below 2 ×
  // keep, and each cut costs time linear in the list.
  explicit NewestKept(std::size_t keep) : keep_(keep) {}

  void Add(Record record) {
    kept_.push_back(std::move(record));
    // The cut happens on reaching twice `keep`, so the sorting work is spread over `keep`
    // additions.
    if (kept_.size() >= 2 * keep_) Cut();
  }
  // The newest `keep`, newest first.
  std::vector<Record> Take() {
    // The final cut removes any excess left from the last additions before the sort.
    Cut();
    // Newest first. A stable sort keeps records with the same start time in the order they were
    // read.
    std::stable_sort(kept_.begin(), kept_.end(), Newer);
    // The kept records are moved out, so Take is meant to be called once, at the end.
    return std::move(kept_);
  }

 private:
  static std::int64_t Started(const history::HistoryRecord& r) { return r.run.startedUnixMs; }
  static std::int64_t Started(const history::QueueRecord& r) { return r.startedUnixMs; }
  static bool Newer(const Record& a, const Record& b) { return Started(a) > Started(b); }
  void Cut() {
    if (kept_.size() <= keep_) return;
    // nth_element puts the newest `keep` first, in no particular order, and the resize drops the
    // rest. With keep 0, everything is dropped.
    std::nth_element(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(keep_), kept_.end(),
                     Newer);
    kept_.resize(keep_);
  }

  std::size_t keep_;
  std::vector<Record> kept_;
};

NewestRecords ReadNewestRecordsOrThrow(const std::string& path, bool followLinks,
                                       const history::ReadOptions& options, const QString& origin,
                                       bool own, const RecordMatch& match, std::size_t keep) {
  NewestRecords newest;
  newest.match = match;
  // An empty key in `match` matches any entry.
  const auto matches = [&match](const std::string& driveKey, const std::string& settingsKey) {
    return (match.driveKey.empty() || driveKey == match.driveKey) &&
           (match.settingsKey.empty() || settingsKey == match.settingsKey);
  };
  // Rows and tests alike: each kind's newest `keep`, of which the newest `keep` of both are shown.
  NewestKept<history::HistoryRecord> rows(keep);
  NewestKept<history::QueueRecord> tests(keep);
  history::ReadOptions reading = options;
  reading.take = [&](std::vector<history::HistoryRecord>&& records) {
    for (history::HistoryRecord& record : records) {
      std::string driveKey = history::DriveKey(record);
      std::string settingsKey = HistoryTableModel::SettingsKey(record);
      // A drive's name is looked up only the first time that drive is met. The choices' Add that
      // follows passes no name and so cannot replace it.
      if (newest.choices.drives.count(driveKey) == 0) {
        newest.choices.drives.emplace(driveKey, Utf8(history::DriveName(record)));
      }
      newest.choices.Add(driveKey, {}, settingsKey, record.run.order);
      // Choices are gathered from every record, matching or not, so the filters can list
      // everything in the file.
      if (!matches(driveKey, settingsKey)) continue;
      // `total` counts every matching record, including those later dropped as older than the
      // newest `keep`.
      ++newest.total;
      rows.Add(std::move(record));
    }
  };
  reading.takeQueue = [&](std::vector<history::QueueRecord>&& records) {
    for (history::QueueRecord& record : records) {
      std::string driveKey = history::DriveKey(record);
      std::string settingsKey = HistoryTableModel::SettingsKey(record);
      if (newest.choices.drives.count(driveKey) == 0) {
        newest.choices.drives.emplace(driveKey, Utf8(history::DriveName(record)));
      }
      newest.choices.Add(driveKey, {}, settingsKey, record.result.test);
      if (!matches(driveKey, settingsKey)) continue;
      ++newest.total;
      tests.Add(std::move(record));
    }
  };
  // The reading hands records in batches to `take` and `takeQueue`. Sustained writes arrive whole
  // in the outcome, and are handled after it returns.
  newest.outcome = history::ReadHistoryFile(path, followLinks, reading);
  std::vector<history::HistoryRecord> keptRows = rows.Take();
  std::vector<history::QueueRecord> keptTests = tests.Take();
  // Both newest first: merged, the newest `keep` of them.
  newest.entries.reserve(std::min(keep, keptRows.size() + keptTests.size()));
  // The two lists, each newest first, are merged: the newer head goes first, and a tie goes to the
  // row. With keep 3, rows at 50 and 30, and tests at 40, 30 and 10, the result is row 50, test
  // 40, row 30.
  auto row = keptRows.begin();
  auto test = keptTests.begin();
  while (newest.entries.size() < keep && (row != keptRows.end() || test != keptTests.end())) {
    // A stop request ends the merge early, keeping what was taken so far.
    if (options.stop.stop_requested()) break;
    const bool takeRow = test == keptTests.end() ||
                         (row != keptRows.end() && row->run.startedUnixMs >= test->startedUnixMs);
    newest.entries.push_back(takeRow
                                 ? HistoryTableModel::MakeEntry(std::move(*row++), origin, own)
                                 : HistoryTableModel::MakeEntry(std::move(*test++), origin, own));
  }
  // The sustained writes, few and kept by the reading: all that match, beside the others.
  for (history::SustainedRecord& record : newest.outcome.sustainedRecords) {
    // Sustained writes are not limited by `keep`. Every match is appended after the merged rows
    // and tests, and the table's sort orders them.
    if (options.stop.stop_requested()) break;
    std::string driveKey = history::DriveKey(record);
    std::string settingsKey = HistoryTableModel::SettingsKey(record);
    if (newest.choices.drives.count(driveKey) == 0) {
      newest.choices.drives.emplace(driveKey, Utf8(history::DriveName(record)));
    }
    newest.choices.Add(driveKey, {}, settingsKey, record.settings);
    if (!matches(driveKey, settingsKey)) continue;
    ++newest.total;
    newest.entries.push_back(HistoryTableModel::MakeEntry(std::move(record), origin, own));
  }
  // The sustained records have been moved out, so only their emptied shells are cleared.
  newest.outcome.sustainedRecords.clear();
  return newest;
}

}  // namespace

NewestRecords ReadNewestRecords(const std::string& path, bool followLinks,
                                const history::ReadOptions& options, const QString& origin,
                                bool own, const RecordMatch& match, std::size_t keep) {
  // On a reading thread: memory running out is the reading's failure, said as one, not an
  // exception that ends the program.
  try {
    // When memory runs out, the result is an empty set of entries and choices, with ENOMEM as the
    // reading's error.
    return ReadNewestRecordsOrThrow(path, followLinks, options, origin, own, match, keep);
  } catch (const std::bad_alloc&) {
    NewestRecords failed;  // empty: its making allocates nothing
    failed.outcome.error = ENOMEM;
    return failed;
  }
}

HistoryFilter::HistoryFilter(QObject* parent) : QSortFilterProxyModel(parent) {
  // Sorting reads kSortRole. The model answers it with numbers for the numeric columns and with
  // display text for the others.
  setSortRole(HistoryTableModel::kSortRole);
}

void HistoryFilter::SetDriveKey(const std::string& key) {
  if (key == driveKey_) return;  // filtering a long history again costs it a sort
  driveKey_ = key;
  // Only an actual change of key filters again.
  invalidateFilter();
}

void HistoryFilter::SetSettingsKey(const std::string& key) {
  if (key == settingsKey_) return;
  settingsKey_ = key;
  invalidateFilter();
}

bool HistoryFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // The numbers straight from the records: sorting a long history through a QVariant for each
  // comparison costs the window a noticeable part of its opening.
  const auto* model = static_cast<const HistoryTableModel*>(sourceModel());
  // When both sides have a number they are compared directly. Otherwise the base class compares
  // the two cells' kSortRole values, which are their texts.
  const std::optional<double> a =
      HistoryTableModel::SortNumber(model->At(left.row()), left.column());
  const std::optional<double> b =
      HistoryTableModel::SortNumber(model->At(right.row()), right.column());
  if (a && b) return *a < *b;
  return QSortFilterProxyModel::lessThan(left, right);
}

bool HistoryFilter::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
  const auto* model = static_cast<const HistoryTableModel*>(sourceModel());
  // An empty key accepts every entry. Drive and settings keys must both match.
  const HistoryTableModel::Entry& entry = model->At(sourceRow);
  return (driveKey_.empty() || entry.driveKey == driveKey_) &&
         (settingsKey_.empty() || entry.settingsKey == settingsKey_);
}

}  // namespace ui
