#include "history/history_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <type_traits>
#include <variant>

#include "history/comparison.h"
#include "history/history_reader.h"
#include "history/queue_record_line.h"
#include "history/sustained_record_line.h"
#include "history/record_line.h"
#include "system/host_facts.h"
#include "system/line_log.h"
#include "wording/history_texts.h"

namespace history {
namespace {

struct DeleteRequest {
  std::vector<std::string> ids;
};
struct EarlierRequest {
  std::vector<HistoryRecord> records;
  HistoryWriter::EarlierHandler answer;
};
using Request = std::variant<EarlierRequest, DeleteRequest>;

// What is read of the file at one time, under its lock: small enough that a record handed over
// meanwhile waits no longer than reading it takes.
constexpr std::size_t kSliceBytes = std::size_t{4} << 20;

// The id a line's record has, read without trusting the rest; empty when it has none.
std::string IdOfLine(std::string_view line) {
  LineProblem problem;
  const AnyRecord record = ReadAnyRecordLine(line, &problem);
  return record.row || record.queue || record.sustained ? record.Id() : std::string();
}

// Whether the line may be the record of one of `ids`: it names one of them as an "id" as this
// program writes it, or writes no "id" that way (hand-edited, say) and must be read to tell.
// Reading only those lines keeps a deletion from a long history to the time its bytes take.
bool MayHoldOneOf(std::string_view line, const std::set<std::string, std::less<>>& ids) {
  constexpr std::string_view kIdKey = "\"id\":\"";
  bool named = false;
  for (std::size_t at = line.find(kIdKey); at != std::string_view::npos;
       at = line.find(kIdKey, at + 1)) {
    named = true;
    const std::string_view id = line.substr(at + kIdKey.size(), 32);
    if (ids.find(id) != ids.end()) return true;
  }
  return !named;
}

// Tells `handler` of `value`, if there is a handler; memory running out in it loses only that
// message, and the next is told as usual.
template <typename Handler, typename Value>
void Tell(const Handler& handler, const Value& value) {
  try {
    if (handler) handler(value);
  } catch (const std::bad_alloc&) {
  }
}

// Lets go of a held lock for its own lifetime, and takes it again however the scope ends.
class Unlocked {
 public:
  explicit Unlocked(std::unique_lock<std::mutex>& lock) : lock_(lock) { lock_.unlock(); }
  ~Unlocked() { lock_.lock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  std::unique_lock<std::mutex>& lock_;
};

}  // namespace

struct HistoryWriter::State {
  std::string path;
  WriterVoice voice;  // set before the thread starts, then only read
  std::mutex mutex;  // guards appends, requests, stopping, appending and the handlers
  std::condition_variable changed;
  // Records handed over and not yet in the file: they go before anything else, in the order
  // they came. A deep-queue test's and a sustained write's have no previous run to find, and are
  // told once written.
  std::deque<std::variant<HistoryRecord, QueueRecord, SustainedRecord>> appends;
  std::deque<Request> requests;
  bool stopping = false;
  bool appending = false;  // a record is being written now
  // Records handed over whose append has not ended yet (queued or being written), read without
  // the lock by whatever thread ends the process; and whether those left were said already.
  std::atomic<std::size_t> unwritten{0};
  std::atomic<bool> said{false};
  // Set by the first WriteOutstanding: when the program's end stops waiting for records.
  std::optional<std::chrono::steady_clock::time_point> drainEnd;
  WrittenHandler written;
  DeletedHandler deleted;
  // Asked when the writer goes: a read of the whole file (where it cannot be locked) ends.
  std::stop_source stop;

  // The thread's own, touched by no one else.
  // A record in the file (or not, with its error) whose previous run is not yet told: told once
  // the file has been read up to where its line begins.
  struct Unanswered {
    Written written;
    HistoryRecord record;
    std::int64_t offset = -1;  // where its line begins; -1: the file could not be opened
    bool inFile = false;
  };
  std::deque<Unanswered> unanswered;
  // The latest runs of each drive and settings in the file's first knownSize bytes.
  LatestRuns latest;
  std::optional<HistoryReader> catching;  // reads on from knownSize, a slice at a time
  bool loaded = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t knownSize = -1;

  enum class Slice { More, Reached, Unreadable };
  using Lock = std::unique_lock<std::mutex>;

  void Run();
  // Run's steps: each is entered and left with `lock` held.
  // A record of a kind with no previous run to find (QueueRecord, SustainedRecord).
  template <typename Record>
  void AppendKindRecord(Lock& lock);
  void AppendRunRecord(Lock& lock);
  void AnswerWritten(Lock& lock);
  void AnswerEarlier(Lock& lock);
  void DeleteRequested(Lock& lock);
  void AppendOver(const Written* outcome);
  std::size_t SayUnwritten();
  Unanswered AppendNow(HistoryRecord record);
  // A record of a kind with no previous run to find, as its line.
  Written AppendNow(const std::string& id, const std::string& line);
  Slice CatchUp(std::int64_t target);
  void LoadWithoutLock();
  Deleted Remove(const std::vector<std::string>& ids);
};

// Appends the record at once, reading nothing first: what its previous run was is told later.
HistoryWriter::State::Unanswered HistoryWriter::State::AppendNow(HistoryRecord record) {
  Unanswered outcome;
  outcome.written.id = record.id;
  int error = ENOENT;
  std::optional<sys::LineLog> log =
      path.empty() ? std::nullopt : sys::LineLog::OpenLocked(path, &error);
  if (!log) {
    outcome.written.error = error;
  } else {
    outcome.offset = log->Size();
    if (log->Append(RecordLine(record), &error)) {
      outcome.inFile = true;
    } else {
      outcome.written.error = error;
    }
  }
  outcome.record = std::move(record);
  return outcome;
}

HistoryWriter::Written HistoryWriter::State::AppendNow(const std::string& id,
                                                      const std::string& line) {
  Written outcome;
  outcome.id = id;
  int error = ENOENT;
  std::optional<sys::LineLog> log =
      path.empty() ? std::nullopt : sys::LineLog::OpenLocked(path, &error);
  if (!log || !log->Append(line, &error)) outcome.error = error;
  return outcome;
}

void HistoryWriter::State::LoadWithoutLock() {
  ReadOptions options;
  options.stop = stop.get_token();
  options.take = [this](std::vector<HistoryRecord>&& records) {
    for (const HistoryRecord& record : records) latest.Add(record);
  };
  ReadHistoryFile(path, false, options);
  loaded = true;
  knownSize = -1;  // read from the start again once the file can be locked
}

// Reads one slice more of the file towards `target` (-1: its end): what other processes appended
// since it was last read, or the whole file afresh when it was replaced or cut. The lock is held
// only while the slice's bytes are fetched.
HistoryWriter::State::Slice HistoryWriter::State::CatchUp(std::int64_t target) {
  if (path.empty()) {
    loaded = true;
    return Slice::Unreadable;
  }
  int error = 0;
  std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
  if (!log) {
    // The file cannot be locked (a read-only folder, say), but what it holds still counts.
    if (!loaded) LoadWithoutLock();
    return Slice::Unreadable;
  }
  const std::int64_t size = log->Size();
  if (!loaded || !catching || log->Device() != device || log->Inode() != inode ||
      knownSize < 0 || size < knownSize) {
    latest.Clear();
    catching.emplace(kMaxHistoryBytes, stop.get_token());
    knownSize = 0;
    device = log->Device();
    inode = log->Inode();
    loaded = true;
  }
  const std::int64_t end = target < 0 ? size : std::min(target, size);
  if (knownSize >= end) return Slice::Reached;
  const auto length = static_cast<std::size_t>(
      std::min<std::int64_t>(end - knownSize, static_cast<std::int64_t>(kSliceBytes)));
  std::string slice;
  if (!log->ReadAt(knownSize, length, &slice, &error) || slice.empty()) {
    knownSize = end;  // bytes that cannot be read are passed over
    return Slice::Reached;
  }
  log.reset();
  catching->Feed(slice);
  for (const HistoryRecord& record : catching->TakeRecords()) latest.Add(record);
  // Queue tests and sustained writes have no previous run to find: not kept, however many the
  // file holds.
  static_cast<void>(catching->TakeQueueRecords());
  static_cast<void>(catching->TakeSustainedRecords());
  knownSize += static_cast<std::int64_t>(slice.size());
  return knownSize >= end ? Slice::Reached : Slice::More;
}

HistoryWriter::Deleted HistoryWriter::State::Remove(const std::vector<std::string>& ids) {
  Deleted deleted;
  int error = 0;
  std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
  if (!log) {
    deleted.error = error;
    return deleted;
  }
  std::string contents;
  if (!log->ReadAt(0, static_cast<std::size_t>(log->Size()), &contents, &error)) {
    deleted.error = error;
    return deleted;
  }
  const std::set<std::string, std::less<>> doomed(ids.begin(), ids.end());
  std::string kept;
  kept.reserve(contents.size());
  std::string_view rest = contents;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    // Every other line stays as it was, lines no reader takes included: they may be a newer
    // Korvalo's, or worth mending by hand.
    if (MayHoldOneOf(line, doomed) && doomed.count(IdOfLine(line)) != 0) {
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
  loaded = false;  // the new file is read afresh when next needed
  return deleted;
}

// The writer thread: holds the lock throughout, except inside a step's Unlocked scope, where
// the step touches the file or reads it and uses only what no other thread changes.
void HistoryWriter::State::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [this] {
      return stopping || !appends.empty() || !requests.empty() || !unanswered.empty();
    });
    // Records handed over go first: the end waits for them, not for reading.
    if (!appends.empty()) {
      if (std::holds_alternative<QueueRecord>(appends.front())) {
        AppendKindRecord<QueueRecord>(lock);
      } else if (std::holds_alternative<SustainedRecord>(appends.front())) {
        AppendKindRecord<SustainedRecord>(lock);
      } else {
        AppendRunRecord(lock);
      }
    } else if (stopping) {
      break;
    } else if (!unanswered.empty()) {
      // One slice of reading, or one answer, at a time: a record handed over meanwhile goes next.
      AnswerWritten(lock);
    } else if (std::holds_alternative<EarlierRequest>(requests.front())) {
      AnswerEarlier(lock);
    } else {
      DeleteRequested(lock);
    }
  }
  changed.notify_all();
}

// Memory may run out while a record is written or the file read: that record is told as
// ENOMEM, and the history, written a whole line at a time, keeps what it held.
template <typename Record>
void HistoryWriter::State::AppendKindRecord(Lock& lock) {
  Record record = std::move(std::get<Record>(appends.front()));
  appends.pop_front();
  appending = true;
  Written outcome;
  {
    const Unlocked unlocked(lock);
    try {
      if constexpr (std::is_same_v<Record, QueueRecord>) {
        outcome = AppendNow(record.id, QueueRecordLine(record));
      } else {
        outcome = AppendNow(record.id, SustainedRecordLine(record));
      }
    } catch (const std::bad_alloc&) {
      outcome = {};
      outcome.id = record.id;
      outcome.error = ENOMEM;
    }
  }
  AppendOver(&outcome);
}

void HistoryWriter::State::AppendRunRecord(Lock& lock) {
  HistoryRecord record = std::move(std::get<HistoryRecord>(appends.front()));
  appends.pop_front();
  appending = true;
  std::optional<Written> failed;
  {
    const Unlocked unlocked(lock);
    try {
      unanswered.push_back(AppendNow(std::move(record)));
    } catch (const std::bad_alloc&) {
      failed.emplace();
      failed->error = ENOMEM;
    }
  }
  // Written: told once its previous run is found.
  AppendOver(failed ? &*failed : nullptr);
}

// Reads one slice towards the oldest unanswered record's line; once there, tells it its
// previous run.
void HistoryWriter::State::AnswerWritten(Lock& lock) {
  Unanswered& next = unanswered.front();
  Slice slice = Slice::Reached;
  {
    const Unlocked unlocked(lock);
    try {
      slice = CatchUp(next.offset);
      if (slice != Slice::More) {
        if (const HistoryRecord* previous = latest.PreviousOf(next.record)) {
          next.written.previous = *previous;
        }
        if (!next.inFile) latest.Add(next.record);
      }
    } catch (const std::bad_alloc&) {
      slice = Slice::Unreadable;  // told without its previous run
    }
  }
  if (slice == Slice::More) return;
  Tell(written, next.written);
  unanswered.pop_front();
}

// Reads one slice towards the file's end; once there, answers the oldest request for what the
// history holds of drives.
void HistoryWriter::State::AnswerEarlier(Lock& lock) {
  // Read without the lock: a request stays where it is until this thread takes it off, as
  // other threads only add at the back. (Not copied: a copy may find no memory.)
  const std::vector<HistoryRecord>& records = std::get<EarlierRequest>(requests.front()).records;
  Slice slice = Slice::Reached;
  std::vector<std::vector<HistoryRecord>> earlier;
  {
    const Unlocked unlocked(lock);
    try {
      slice = CatchUp(-1);
      if (slice != Slice::More) earlier = latest.EarlierOnDrivesOf(records);
    } catch (const std::bad_alloc&) {
      earlier.clear();  // none found: the rows' time left goes without them
    }
  }
  // Gone meanwhile: nobody to answer.
  if (slice == Slice::More || stopping) return;
  const EarlierHandler answer = std::move(std::get<EarlierRequest>(requests.front()).answer);
  requests.pop_front();
  Tell(answer, earlier);
}

void HistoryWriter::State::DeleteRequested(Lock& lock) {
  const std::vector<std::string> ids = std::move(std::get<DeleteRequest>(requests.front()).ids);
  requests.pop_front();
  Deleted outcome;
  {
    const Unlocked unlocked(lock);
    try {
      outcome = Remove(ids);
    } catch (const std::bad_alloc&) {
      outcome = {};
      outcome.error = ENOMEM;
    }
  }
  Tell(deleted, outcome);
}

// Under the lock.
void HistoryWriter::State::AppendOver(const Written* outcome) {
  appending = false;
  --unwritten;
  if (outcome != nullptr) Tell(written, *outcome);
  changed.notify_all();
}

HistoryWriter::HistoryWriter(std::string path, WrittenHandler written, DeletedHandler deleted,
                             WriterVoice voice)
    : path_(std::move(path)), state_(std::make_shared<State>()) {
  state_->path = path_;
  state_->voice = std::move(voice);
  state_->written = std::move(written);
  state_->deleted = std::move(deleted);
  // The thread holds the state, so a thread left running at the end outlives this object safely.
  std::thread([state = state_] { state->Run(); }).detach();
}

// The file system stopped answering: the records still waiting end with the process, and that
// is said, once.
std::size_t HistoryWriter::State::SayUnwritten() {
  const std::size_t left = unwritten.load();
  if (left > 0 && !said.exchange(true)) {
    const std::string line =
        wording::HistoryUnwrittenText(left, path, voice.program, voice.language) + "\n";
    std::fputs(line.c_str(), stderr);
  }
  return left;
}

std::size_t HistoryWriter::WriteOutstanding(std::chrono::milliseconds within) {
  std::unique_lock lock(state_->mutex);
  const auto end = std::chrono::steady_clock::now() + within;
  if (!state_->drainEnd || end < *state_->drainEnd) state_->drainEnd = end;
  state_->changed.wait_until(lock, *state_->drainEnd, [this] {
    return state_->appends.empty() && !state_->appending;
  });
  lock.unlock();
  return state_->SayUnwritten();
}

std::function<void()> HistoryWriter::LastWords() const {
  return [state = state_] { state->SayUnwritten(); };
}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->stop.request_stop();
    state_->changed.notify_all();
  }
  WriteOutstanding();
  std::lock_guard lock(state_->mutex);
  state_->written = nullptr;
  state_->deleted = nullptr;
}

void HistoryWriter::Add(HistoryRecord record) {
  std::lock_guard lock(state_->mutex);
  state_->appends.push_back(std::move(record));
  ++state_->unwritten;
  state_->changed.notify_all();
}

void HistoryWriter::Add(QueueRecord record) {
  std::lock_guard lock(state_->mutex);
  state_->appends.push_back(std::move(record));
  ++state_->unwritten;
  state_->changed.notify_all();
}

void HistoryWriter::Add(SustainedRecord record) {
  std::lock_guard lock(state_->mutex);
  state_->appends.push_back(std::move(record));
  ++state_->unwritten;
  state_->changed.notify_all();
}

void HistoryWriter::FindEarlier(std::vector<HistoryRecord> records, EarlierHandler answer) {
  std::lock_guard lock(state_->mutex);
  state_->requests.emplace_back(EarlierRequest{std::move(records), std::move(answer)});
  state_->changed.notify_all();
}

void HistoryWriter::Delete(std::vector<std::string> ids) {
  std::lock_guard lock(state_->mutex);
  state_->requests.emplace_back(DeleteRequest{std::move(ids)});
  state_->changed.notify_all();
}

std::string HistoryFilePath() {
  const std::string data = sys::UserDataFolder();
  if (data.empty()) return {};
  return data + "/korvalo/history.jsonl";
}

}  // namespace history
