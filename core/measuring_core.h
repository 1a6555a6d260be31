// The measuring core: what measures, built the same way by the window's program, the terminal
// program and the tests. It owns the rows' owner (run::RunOwner), the deep-queue session
// (run::QueueSession) and the sustained-write session (run::SustainedSession), keeps the rule that
// no two of them measure on one disk, hooks the history's recorder in after every other listener, and is listened to one way: a registration
// (Listening) that ends when it goes. It runs on the thread of the message queue it is given, where
// the workers' end messages, the tickers' ticks and the history's answers all come; it needs no
// window. No Qt.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/listening.h"
#include "history/history_record.h"
#include "history/history_writer.h"
#include "history/run_recorder.h"
#include "run/queue_session.h"
#include "run/run_listener.h"
#include "run/run_owner.h"
#include "run/sustained_session.h"
#include "system/ticker.h"
#include "system/window_messages.h"

namespace core {

// What a deep-queue session's listener is told, each on the core's thread; any may be empty.
struct SessionCalls {
  // A session started: its test file may exist from now on.
  std::function<void()> started;
  // Its progress, at each tick while it runs.
  std::function<void(const run::QueueSessionProgress&)> ticked;
  // A test that ended, each once, in order, before the session's end.
  std::function<void(const run::QueueSessionTest&)> testEnded;
  // How it ended.
  std::function<void(const run::QueueSessionEnd&)> ended;
};

// What a sustained write's listener is told, each on the core's thread; any may be empty.
struct SustainedCalls {
  // Its progress, at each tick while it runs.
  std::function<void(const run::SustainedSessionProgress&)> ticked;
  // How it ended, with the levels of its series.
  std::function<void(const run::SustainedSessionEnd&)> ended;
};

// Where and how the history keeps the core's records.
struct HistoryKeeping {
  std::string path;  // the history file; empty: nothing is written
  history::Provenance provenance;
  // The loaded ZFS module's version, for the records' trust notes.
  std::optional<std::string> zfsVersion;
  // Who says what the writer leaves unwritten at the end.
  history::WriterVoice voice;
};

class MeasuringCore {
 public:
  // Makes a ticker that calls on the core's thread.
  using MakeTicker = std::function<std::unique_ptr<sys::Ticker>()>;

  // `queue` runs tasks on the core's thread and must outlive the core. makeTicker: the rows' and
  // the session's tickers; by default each a thread posting to `queue` (sys::QueueTicker).
  explicit MeasuringCore(sys::MessageQueue& queue, MakeTicker makeTicker = {});
  // Workers and a session still running are left to end with the process (see RunOwner and
  // QueueSession); the recorder goes first.
  ~MeasuringCore();
  MeasuringCore(const MeasuringCore&) = delete;
  MeasuringCore& operator=(const MeasuringCore&) = delete;

  run::RunOwner& Owner() { return *owner_; }
  const run::RunOwner& Owner() const { return *owner_; }
  run::QueueSession& Session() { return *session_; }
  const run::QueueSession& Session() const { return *session_; }
  run::SustainedSession& Sustained() { return *sustained_; }
  const run::SustainedSession& Sustained() const { return *sustained_; }

  // Every row that reports and every session that ends are recorded in the history from now on,
  // each after every listener has been told (a view that lists a report is there first). A
  // recorder made earlier goes.
  history::RunRecorder& KeepHistory(HistoryKeeping keeping);
  // None until KeepHistory.
  history::RunRecorder* Recorder() { return recorder_.get(); }

  // The rows' listener is told what the owner tells, the session's what the session tells, for as
  // long as the registration lives. Each must outlive its registration.
  [[nodiscard]] Listening Listen(run::RunListener& rows);
  [[nodiscard]] Listening Listen(SessionCalls session);
  [[nodiscard]] Listening Listen(SustainedCalls sustained);

  // Starts a deep-queue session, unless rows or a sustained write measure on its disk now.
  run::QueueStart StartSession(const run::QueueOrder& order);
  // Starts a sustained write, unless rows or a deep-queue session measure on its disk now.
  run::QueueStart StartSustained(const run::SustainedOrder& order);
  // The disks (Drive::DeviceKey()) where rows measure now.
  std::vector<std::string> RowDisks() const;

  // The work files of the rows and the test files of the sessions that have not ended.
  std::vector<std::string> WorkFiles() const;
  // For the end of the program: removes them (see RunOwner::AbandonWorkFiles).
  void AbandonWorkFiles() const;
  // For the end of the program: while a worker or a session still runs, the process ends here,
  // its files removed first. Returns only when none runs.
  void EndProcessIfRunning() const;

 private:
  // The owner's one listener: tells the core's listeners, then the recorder.
  class RowsRelay final : public run::RunListener {
   public:
    explicit RowsRelay(MeasuringCore& core) : core_(core) {}
    void RunBegan() override;
    void RowStarted(int number) override;
    void RowReported(const run::RunRecord& record) override;
    void RowEnded(int number, run::RowEnd how, bool runEnded) override;
    void RunTicked() override;

   private:
    MeasuringCore& core_;
  };

  // What measures, each with its disk: rows (one disk each), a deep-queue session, a sustained
  // write. No two measure on one disk: each would time the other's transfers.
  enum class Measurer { Rows, Session, Sustained };
  struct MeasuredDisk {
    Measurer by;
    std::string disk;
  };
  std::vector<MeasuredDisk> MeasuredDisks() const;
  // The disks that `asking` may not measure now: every other measurer's.
  std::vector<std::string> DisksBusyFor(Measurer asking) const;
  // Why `asking` may not start on `drive`'s disk now, if it may not.
  std::optional<run::QueueStart> SharedDiskRefusal(Measurer asking,
                                                   const std::optional<drives::Drive>& drive) const;

  void RelaySession();
  void RelaySustained();

  sys::MessageQueue& queue_;
  Listeners<run::RunListener*> rowListeners_;
  Listeners<SessionCalls> sessionListeners_;
  Listeners<SustainedCalls> sustainedListeners_;
  RowsRelay relay_{*this};
  std::unique_ptr<sys::Ticker> rowsTicker_;
  std::unique_ptr<sys::Ticker> sessionTicker_;
  std::unique_ptr<sys::Ticker> sustainedTicker_;
  std::unique_ptr<run::RunOwner> owner_;
  std::unique_ptr<run::QueueSession> session_;
  std::unique_ptr<run::SustainedSession> sustained_;
  // Last: destroyed first, while the owner it listens to is still there.
  std::unique_ptr<history::RunRecorder> recorder_;
};

}  // namespace core
