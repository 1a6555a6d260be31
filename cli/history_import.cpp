/*
 * Imports other files' records into the history. It first reads every ID already in the locked
 * history into 16-byte keys and sorts them for binary search. It then streams each named file,
 * skipping records whose ID is already known, including IDs imported earlier in this same run. An
 * empty host is filled with the command's host, and new lines are appended in batches of about 4
 * MB. Each file gets its own error, notice and count report, but a failed append ends the whole
 * command.
 */
#include "cli/history_import.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "cli/errno_text.h"
#include "cli/exit_status.h"
#include "history/history_reader.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "system/line_log.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"

namespace cli {
namespace {

// A record's ID (32 hex digits, as the reader checks it) in 16 bytes: a history of a million
// records costs 16 MB to know.
using RecordKey = std::array<std::uint64_t, 2>;

// Reads exactly 32 lowercase hex digits: the first 16 go into key[0] and the last 16 into key[1].
// Uppercase or any other length gives nullopt. For example, first digits "000000000000001a" give
// key[0] = 26.
std::optional<RecordKey> KeyOf(const std::string& id) {
  if (id.size() != 32) return std::nullopt;
  RecordKey key{};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = id[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    key[i / 16] = (key[i / 16] << 4) | static_cast<std::uint64_t>(digit);
  }
  return key;
}

const std::string& IdOf(const history::AnyRecord& record) { return record.Id(); }

// The IDs known: the history's, sorted once read, and those imported since.
class KnownIds {
 public:
  void AddFromHistory(const std::string& id) {
    if (const std::optional<RecordKey> key = KeyOf(id)) history_.push_back(*key);
  }
  // Must run after the last AddFromHistory and before any Known, because Known binary-searches
  // history_.
  void Sort() { std::sort(history_.begin(), history_.end()); }
  // Whether the ID was known; it is from now on.
  bool Known(const std::string& id) {
    const std::optional<RecordKey> key = KeyOf(id);
    if (!key) return false;  // the reader takes no such ID
    if (std::binary_search(history_.begin(), history_.end(), *key)) return true;
    // An ID not in the history is recorded as imported. If insert reports it present, the ID came
    // earlier in this run, so duplicates within or across files count as already there.
    return !imported_.insert(*key).second;
  }

 private:
  std::vector<RecordKey> history_;
  std::set<RecordKey> imported_;
};

// The history's IDs, read under its lock.
bool ReadHistoryIds(sys::LineLog& log, KnownIds& known, int* error) {
  history::HistoryReader reader(history::kMaxHistoryBytes, {}, [&known](history::PlacedRecord&& placed) {
    known.AddFromHistory(IdOf(placed.record));
  });
  // Reads 4 MB slices up to the size seen at the start, and stops early on an empty read or when
  // Feed refuses more. Finish then hands over any last record before the sort.
  constexpr std::size_t kSlice = std::size_t{4} << 20;
  std::string bytes;
  for (std::int64_t offset = 0, size = log.Size(); offset < size;) {
    if (!log.ReadAt(offset, kSlice, &bytes, error)) return false;
    if (bytes.empty()) break;
    offset += static_cast<std::int64_t>(bytes.size());
    if (!reader.Feed(bytes)) break;
  }
  reader.Finish();
  known.Sort();
  return true;
}

}  // namespace

int ImportRecords(const HistoryCommand& command, const std::string& historyPath,
                  Console& console) {
  const wording::Language language = console.Language();
  int error = 0;
  // The lock stays held through reading the IDs and every append, so the known set matches what is
  // in the file being appended to.
  std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(historyPath, &error);
  KnownIds known;
  if (!log || !ReadHistoryIds(*log, known, &error)) {
    console.Say(wording::DisplayPath(historyPath) + ": " + ErrnoText(error, language));
    return kRowFailed;
  }
  int status = kAllReported;
  for (const std::string& file : command.files) {
    const std::string shown = wording::DisplayPath(file);
    std::size_t imported = 0;
    std::size_t already = 0;
    // Appended a few megabytes at a time, each part whole or not at all.
    constexpr std::size_t kPartBytes = std::size_t{4} << 20;
    std::string part;
    int appendError = 0;
    // After a failure nothing more is appended. The part is cleared only once written, so a failed
    // batch is never counted.
    const auto append = [&] {
      if (part.empty() || appendError != 0) return;
      if (!log->Append(part, &appendError)) return;
      part.clear();
    };
    std::size_t pending = 0;
    history::ReadOptions options;
    options.maxBytes = history::kMaxHistoryBytes;
    options.each = [&](history::PlacedRecord&& placed) {
      history::AnyRecord& record = placed.record;
      const std::string& id = IdOf(record);
      if (known.Known(id)) {
        ++already;
        return;
      }
      std::string& host = record.Host();
      // host refers into the record itself, so the Line() below carries the filled-in host.
      if (host.empty()) host = command.host;
      if (!part.empty()) part += '\n';
      part += record.Line();
      ++pending;
      // pending counts the records in the current part and moves into imported only if that part's
      // append succeeded.
      if (part.size() >= kPartBytes) {
        append();
        if (appendError == 0) imported += pending;
        pending = 0;
      }
    };
    const history::ReadOutcome read = history::ReadHistoryFile(file, true, options);
    append();
    if (appendError == 0) imported += pending;
    if (read.error != 0) {
      console.Say(shown + ": " + ErrnoText(read.error, language));
      status = kRowFailed;
    }
    for (const history::ReadNotice& notice : read.notices) {
      console.Say(shown + ": " + wording::HistoryNoticeText(notice.problem, notice.line, notice.field, language));
    }
    // Notices can be fewer than the skipped lines, and the rest are given as one count: 12 skipped
    // with 10 notices reports 2 more.
    if (read.skippedLines > static_cast<std::int64_t>(read.notices.size())) {
      console.Say(shown + ": " + wording::MoreSkippedText(read.skippedLines - static_cast<std::int64_t>(read.notices.size()), language));
    }
    if (read.skippedLines > 0) status = kRowFailed;
    if (appendError != 0) {
      console.Say(console.Pick("履歴に書けませんでした: ", "the history could not be written: ") +
                  ErrnoText(appendError, language));
      // Returns at once, so the files after this one are not read.
      return kRowFailed;
    }
    console.Note(console.Pick(
        shown + ": " + std::to_string(imported) + " 件を取り込みました。" + std::to_string(already) +
            " 件はすでにありました。" + std::to_string(read.skippedLines) + " 行は取り込めませんでした",
        shown + ": " + std::to_string(imported) + " record(s) imported, " +
            std::to_string(already) + " already in the history, " +
            std::to_string(read.skippedLines) + " line(s) rejected"));
  }
  return status;
}

}  // namespace cli
