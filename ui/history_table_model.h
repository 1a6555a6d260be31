// The history window's table: one row per record, newest first by default, sortable by any
// column and filtered by drive (one disk across letters and mount points) and by settings. A
// deep-queue test's record is a row too: its test and direction in the settings column, its median
// rate in the column of its order and direction (sequential or random, read or write). A sustained
// write's is a row too: its block size and depth in the settings column (with how it ended, where
// it is a partial result), its average in the write column; where it first fell, and its levels,
// in the tooltips and its name for a screen reader (a column of its own would not leave the table
// room on a 1024-pixel screen).
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_reader.h"
#include "history/history_record.h"
#include "history/queue_record.h"
#include "history/sustained_record_line.h"

namespace ui {

class HistoryTableModel final : public QAbstractTableModel {
 public:
  enum Column { Date, Drive, FileSystem, Settings, Random, Write, Read, RandomWrite, RandomRead,
                Origin, ColumnCount };
  // The role the proxy sorts by: the time, a number or the text.
  static constexpr int kSortRole = Qt::UserRole + 1;

  struct Entry {
    history::HistoryRecord record;  // a row's; empty for a queue test's
    // A deep-queue test's; shared, so that the many rows of a long history stay small.
    std::shared_ptr<const history::QueueRecord> queue;
    std::shared_ptr<const history::SustainedRecord> sustained;  // a sustained write's
    QString origin;  // "この履歴", or the name of the file it came from
    bool own = true;
    std::string driveKey;
    std::string settingsKey;
    QString driveName;

    const std::string& Id() const {
      return queue ? queue->id : sustained ? sustained->id : record.id;
    }
    std::int64_t StartedUnixMs() const {
      return queue       ? queue->startedUnixMs
             : sustained ? sustained->startedUnixMs
                         : record.run.startedUnixMs;
    }
    // A row's record: neither a queue test's nor a sustained write's.
    bool IsRow() const { return !queue && !sustained; }
  };

  explicit HistoryTableModel(QObject* parent = nullptr);

  // A record as a row, with what the table sorts and filters it by; on any thread.
  static Entry MakeEntry(history::HistoryRecord record, QString origin, bool own);
  static Entry MakeEntry(history::QueueRecord record, QString origin, bool own);
  static Entry MakeEntry(history::SustainedRecord record, QString origin, bool own);

  // The history's own records, replacing those shown before; records from files stay.
  void SetOwn(std::vector<history::HistoryRecord> records);
  void SetOwn(std::vector<Entry> entries);
  // Records from a file, beside the history's own.
  void AddForeign(std::vector<history::HistoryRecord> records, const QString& origin);
  void AddForeign(std::vector<Entry> entries);
  // A record just added to the history.
  void AddOwn(history::HistoryRecord record);
  void AddOwn(history::QueueRecord record);
  void AddOwn(history::SustainedRecord record);

  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry& At(int row) const { return entries_[static_cast<std::size_t>(row)]; }
  // The decimal separator the rates are shown with.
  void SetDecimalSeparator(char separator) { separator_ = separator; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  static std::string SettingsKey(const history::HistoryRecord& record);
  // "q:SEQ1M Q8T1 r": a queue test's settings are its test and mix, apart from every row's.
  static std::string SettingsKey(const history::QueueRecord& record);
  // "s:1048576x8": a sustained write's block size and depth.
  static std::string SettingsKey(const history::SustainedRecord& record);
  // What a column sorts by where it is a number (kSortRole gives the same); nullopt for text.
  static std::optional<double> SortNumber(const Entry& entry, int column);

 private:
  // What a line shows in a column, of a row's record or a test's: the one place the two kinds
  // differ. The settings are made only for their column.
  struct Shown {
    std::int64_t startedUnixMs = 0;
    std::string fileSystem;  // visible form; empty where a row's drive is not known
    std::string settings;
    bool random = false;
    std::optional<float> rate;  // in a rate column, where the record has one
  };
  static Shown ShownOf(const Entry& entry, int column);
  // A cell's tooltip as written (empty: none); shown as LiteralText, and read as the cell's
  // accessible description.
  QString ToolTip(const Entry& entry, int column) const;

  std::vector<Entry> entries_;
  char separator_ = '.';
};

// What the window's filters offer: each drive (key → name) and each settings (ordered by block
// size, then count → text) that records have.
struct FilterChoices {
  std::map<std::string, QString> drives;
  std::map<std::pair<std::int64_t, std::string>, QString> settings;

  void Add(const std::string& driveKey, const QString& driveName, const std::string& settingsKey,
           const run::WorkOrder& order);
  void Add(const std::string& driveKey, const QString& driveName, const std::string& settingsKey,
           const engine::QueueTest& test);
  void Add(const std::string& driveKey, const QString& driveName, const std::string& settingsKey,
           const engine::SustainedSettings& settings);
  void Add(const HistoryTableModel::Entry& entry);
};

// Which records a file is read for: those of one drive and one settings (empty keys: any).
struct RecordMatch {
  std::string driveKey;
  std::string settingsKey;
};

// The newest records of a history or export file, made into rows off the GUI thread: however long
// the file, the window is handed no more than `keep` of them, so that taking them, sorting and
// filtering them stay short steps on the GUI thread. Older ones are read on demand: by choosing
// a drive or settings, which reads the file again for the newest records of those.
struct NewestRecords {
  history::ReadOutcome outcome;  // its notices and error; its records are the entries
  std::vector<HistoryTableModel::Entry> entries;  // newest first
  std::size_t total = 0;                          // records the file holds that match
  RecordMatch match;                              // what the file was read for
  FilterChoices choices;                          // of every record in the file
};
inline constexpr std::size_t kShownRecords = 10000;
// Reads the file (as history::ReadHistoryFile does) until done or `stop` is asked.
NewestRecords ReadNewestRecords(const std::string& path, bool followLinks,
                                const history::ReadOptions& options, const QString& origin,
                                bool own, const RecordMatch& match = {},
                                std::size_t keep = kShownRecords);

// Sorts by kSortRole and keeps the rows of the chosen drive and settings (empty keys: all).
class HistoryFilter final : public QSortFilterProxyModel {
 public:
  explicit HistoryFilter(QObject* parent = nullptr);
  void SetDriveKey(const std::string& key);
  void SetSettingsKey(const std::string& key);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  std::string driveKey_;
  std::string settingsKey_;
};

}  // namespace ui
