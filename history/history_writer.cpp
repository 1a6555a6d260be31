#include "history/history_writer.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <variant>

#include "history/comparison.h"
#include "history/history_reader.h"
#include "history/record_line.h"
#include "system/host_facts.h"
#include "system/line_log.h"

namespace history {
namespace {

struct DeleteRequest {
  std::vector<std::string> ids;
};
struct PreviousRequest {
  std::vector<HistoryRecord> records;
  HistoryWriter::PreviousHandler answer;
};
using Job = std::variant<HistoryRecord, DeleteRequest, PreviousRequest>;

constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

// Feeds the log's bytes [from, to) to a reader.
bool ReadRange(const platform::LineLog& log, std::int64_t from, std::int64_t to,
               HistoryReader& reader, int* error) {
  std::string chunk;
  for (std::int64_t at = from; at < to;) {
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(to - at, kChunkBytes));
    if (!log.ReadAt(at, length, &chunk, error)) return false;
    if (chunk.empty()) break;
    at += static_cast<std::int64_t>(chunk.size());
    if (!reader.Feed(chunk)) break;
  }
  return true;
}

// The id a line's record has, read without trusting the rest; empty when it has none.
std::string IdOfLine(std::string_view line) {
  LineProblem problem;
  const std::optional<HistoryRecord> record = ReadRecordLine(line, &problem);
  return record ? record->id : std::string();
}

}  // namespace

struct HistoryWriter::State {
  std::string path;
  std::mutex mutex;  // guards jobs, stopping, busy and the handlers
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool stopping = false;
  bool busy = false;
  WrittenHandler written;
  DeletedHandler deleted;

  // The thread's own, touched by no one else.
  LatestRuns latest;
  bool loaded = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t knownSize = -1;

  void Run();
  void Catch(platform::LineLog& log);
  void LoadWithoutLock();
  Written Append(HistoryRecord record);
  std::vector<std::optional<HistoryRecord>> Previous(const std::vector<HistoryRecord>& records);
  Deleted Remove(const std::vector<std::string>& ids);
};

void HistoryWriter::State::LoadWithoutLock() {
  const ReadOutcome outcome = ReadHistoryFile(path, false);
  for (const HistoryRecord& record : outcome.records) latest.Add(record);
  loaded = true;
}

// Brings `latest` up to what the locked log holds: what other processes appended since it was
// last read, or the whole file when it was replaced or cut.
void HistoryWriter::State::Catch(platform::LineLog& log) {
  const std::int64_t size = log.Size();
  std::int64_t from = knownSize;
  if (log.Device() != device || log.Inode() != inode || from < 0 || size < from || !loaded) {
    latest.Clear();
    from = 0;
  }
  if (size > from) {
    HistoryReader reader;
    int error = 0;
    ReadRange(log, from, size, reader, &error);
    for (const HistoryRecord& record : reader.Finish().records) latest.Add(record);
  }
  device = log.Device();
  inode = log.Inode();
  knownSize = size;
  loaded = true;
}

HistoryWriter::Written HistoryWriter::State::Append(HistoryRecord record) {
  Written written;
  written.id = record.id;
  int error = 0;
  std::optional<platform::LineLog> log;
  if (!path.empty()) {
    log = platform::LineLog::OpenLocked(path, &error);
  } else {
    error = ENOENT;
  }
  if (log) {
    Catch(*log);
  } else if (!loaded) {
    // The file cannot be written (a read-only folder, say), but what it holds still counts.
    LoadWithoutLock();
  }
  if (const HistoryRecord* previous = latest.PreviousOf(record)) written.previous = *previous;
  if (log) {
    if (log->Append(RecordLine(record), &error)) {
      knownSize = log->Size();
    } else {
      written.error = error;
    }
  } else {
    written.error = error;
  }
  latest.Add(record);
  return written;
}

std::vector<std::optional<HistoryRecord>> HistoryWriter::State::Previous(
    const std::vector<HistoryRecord>& records) {
  int error = 0;
  if (std::optional<platform::LineLog> log =
          path.empty() ? std::nullopt : platform::LineLog::OpenLocked(path, &error)) {
    Catch(*log);
  } else if (!loaded) {
    LoadWithoutLock();
  }
  std::vector<std::optional<HistoryRecord>> previous;
  for (const HistoryRecord& record : records) {
    const HistoryRecord* found = latest.PreviousOf(record);
    previous.push_back(found != nullptr ? std::optional(*found) : std::nullopt);
  }
  return previous;
}

HistoryWriter::Deleted HistoryWriter::State::Remove(const std::vector<std::string>& ids) {
  Deleted deleted;
  int error = 0;
  std::optional<platform::LineLog> log = platform::LineLog::OpenLocked(path, &error);
  if (!log) {
    deleted.error = error;
    return deleted;
  }
  std::string contents;
  if (!log->ReadAt(0, static_cast<std::size_t>(log->Size()), &contents, &error)) {
    deleted.error = error;
    return deleted;
  }
  const std::set<std::string> doomed(ids.begin(), ids.end());
  std::string kept;
  kept.reserve(contents.size());
  std::string_view rest = contents;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    // Every other line stays as it was, lines no reader takes included: they may be a newer
    // Korvalo's, or worth mending by hand.
    if (doomed.count(IdOfLine(line)) != 0) {
      ++deleted.removed;
      continue;
    }
    kept.append(line);
    kept += '\n';
  }
  if (deleted.removed == 0) return deleted;
  if (!log->Replace(kept, &error)) {
    deleted.error = error;
    deleted.removed = 0;
    return deleted;
  }
  latest.Clear();
  for (const HistoryRecord& record : ReadHistoryText(kept).records) latest.Add(record);
  knownSize = -1;  // the next append reads the new file afresh
  loaded = true;
  return deleted;
}

void HistoryWriter::State::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (jobs.empty()) break;
    Job job = std::move(jobs.front());
    jobs.pop_front();
    busy = true;
    lock.unlock();
    if (!loaded && path.empty()) loaded = true;
    // Memory may run out while a record is written or the file rewritten: that job fails with
    // ENOMEM, and the history, written a whole line at a time, keeps what it held.
    if (auto* record = std::get_if<HistoryRecord>(&job)) {
      Written outcome;
      try {
        outcome = Append(std::move(*record));
      } catch (const std::bad_alloc&) {
        outcome.error = ENOMEM;
      }
      lock.lock();
      try {
        if (written) written(outcome);
      } catch (const std::bad_alloc&) {
        // Nobody hears of this record; the next one is told as usual.
      }
    } else if (auto* request = std::get_if<PreviousRequest>(&job)) {
      std::vector<std::optional<HistoryRecord>> previous;
      try {
        previous = Previous(request->records);
      } catch (const std::bad_alloc&) {
        previous.clear();  // none found: the rows' time left goes without them
      }
      lock.lock();
      try {
        if (request->answer) request->answer(previous);
      } catch (const std::bad_alloc&) {
      }
    } else {
      Deleted outcome;
      try {
        outcome = Remove(std::get<DeleteRequest>(job).ids);
      } catch (const std::bad_alloc&) {
        outcome = {};
        outcome.error = ENOMEM;
      }
      lock.lock();
      try {
        if (deleted) deleted(outcome);
      } catch (const std::bad_alloc&) {
      }
    }
    busy = false;
    changed.notify_all();
  }
  busy = false;
  changed.notify_all();
}

HistoryWriter::HistoryWriter(std::string path, WrittenHandler written, DeletedHandler deleted)
    : path_(std::move(path)), state_(std::make_shared<State>()) {
  state_->path = path_;
  state_->written = std::move(written);
  state_->deleted = std::move(deleted);
  // The thread holds the state, so a thread left running at the end outlives this object safely.
  std::thread([state = state_] { state->Run(); }).detach();
}

HistoryWriter::~HistoryWriter() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->changed.notify_all();
  state_->changed.wait_for(lock, std::chrono::milliseconds(kDrainMs),
                           [this] { return state_->jobs.empty() && !state_->busy; });
  state_->jobs.clear();
  state_->written = nullptr;
  state_->deleted = nullptr;
}

void HistoryWriter::Add(HistoryRecord record) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.emplace_back(std::move(record));
  state_->changed.notify_all();
}

void HistoryWriter::FindPrevious(std::vector<HistoryRecord> records, PreviousHandler answer) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.emplace_back(PreviousRequest{std::move(records), std::move(answer)});
  state_->changed.notify_all();
}

void HistoryWriter::Delete(std::vector<std::string> ids) {
  std::lock_guard lock(state_->mutex);
  state_->jobs.emplace_back(DeleteRequest{std::move(ids)});
  state_->changed.notify_all();
}

std::string HistoryFilePath() {
  const std::string data = platform::UserDataFolder();
  if (data.empty()) return {};
  return data + "/korvalo/history.jsonl";
}

}  // namespace history
