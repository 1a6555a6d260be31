// The history file's one writer in this process: a thread of its own that appends each record
// handed to it under the file's lock, reads the file (to know each drive's latest runs, for each
// record's previous run and the time left of rows about to run), and deletes records when asked. A record handed over is appended before
// anything else: the file is read a slice at a time, and a record waits at most for the slice
// being read, never for the whole file. The caller never waits on it: handing over a record or a
// request takes a brief lock on a queue, which the thread never holds while it touches the file,
// so a home folder on a file system that stops answering holds up only this thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_record.h"
#include "history/queue_record.h"
#include "history/sustained_record_line.h"
#include "wording/language.h"

namespace history {

// Who says a writer's last words (HistoryWriter::LastWords) on stderr, and in which language.
struct WriterVoice {
  std::string program = "korvalo";
  wording::Language language = wording::Language::Japanese;
};

class HistoryWriter {
 public:
  // What became of a record handed over.
  struct Written {
    std::string id;
    int error = 0;  // 0 when it is in the file; else the errno of what failed
    // The previous run of the same drive with the same settings, from the file or this process.
    std::optional<HistoryRecord> previous;
  };
  // What became of a deletion.
  struct Deleted {
    std::size_t removed = 0;  // lines removed
    int error = 0;
  };
  // Called on the writer thread; never after the writer is destroyed.
  using WrittenHandler = std::function<void(const Written&)>;
  using DeletedHandler = std::function<void(const Deleted&)>;
  // What the history holds of the drives of the records asked about (LatestRuns::
  // EarlierOnDrivesOf), in the same order; should memory run out, nothing at all (fewer than
  // asked).
  using EarlierHandler = std::function<void(const std::vector<std::vector<HistoryRecord>>&)>;

  HistoryWriter(std::string path, WrittenHandler written, DeletedHandler deleted,
                WriterVoice voice = {});
  // WriteOutstanding (not waiting for reading, which stops). Records still not written then (a
  // file system that stopped answering) are left to the thread, which ends with the process.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  static constexpr std::chrono::milliseconds kDrainTime{2000};

  const std::string& Path() const { return path_; }
  // The program is ending: waits up to `within` for the records handed over to be in the file,
  // and returns the number still not written then, said on stderr too (see LastWords). Asked
  // again, it waits no later than it first did: the end waits kDrainTime at most in all.
  std::size_t WriteOutstanding(std::chrono::milliseconds within = kDrainTime);
  // What the history says as the process ends, on whatever thread ends it (a signal's, say):
  // the records handed over and still not written at that moment, on stderr, in one line. Said
  // at most once in all, whoever asks first (WriteOutstanding included), and never when none is
  // left. Holds only the writer's shared state, so it may be called after the writer is gone; it
  // takes none of the writer's locks.
  std::function<void()> LastWords() const;
  void Add(HistoryRecord record);
  // A deep-queue test's record: appended as a row's is, and told to `written` without a previous
  // run.
  void Add(QueueRecord record);
  // A sustained write's record: the same.
  void Add(SustainedRecord record);
  // Removes the records with these ids, rewriting the file in one step under its lock.
  void Delete(std::vector<std::string> ids);
  // Finds what the history holds of the drives of `records` (rows about to run): each drive's
  // latest records of every settings, from the file and this process, and hands them to `answer`
  // on the writer thread once the file has been read; never once the writer is destroyed.
  void FindEarlier(std::vector<HistoryRecord> records, EarlierHandler answer);

 private:
  struct State;
  std::string path_;
  std::shared_ptr<State> state_;
};

// The history file: history.jsonl in the korvalo folder of the user's data folder; empty when
// there is no data folder.
std::string HistoryFilePath();

}  // namespace history
