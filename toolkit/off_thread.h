// Work that may wait on a drive that no longer answers (a dead FUSE or network mount: every path
// lookup there waits for good), run on a thread of its own while the GUI thread goes on, and
// waited for only until a deadline. Past the deadline the work runs on alone, for as long as the
// drive keeps it, and what it returns is dropped.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSocketNotifier;

namespace toolkit {

class OffThreadWork final : public QObject {
  Q_OBJECT

 public:
  explicit OffThreadWork(QObject* parent = nullptr);
  ~OffThreadWork() override;

  // Starts `work` on a thread of its own; Settled follows on this object's thread once it has
  // returned, or once deadlineMs have passed without. Where no thread can be had (a process or
  // memory limit), the work runs here, at once, without the deadline. Call once.
  void Start(std::function<void()> work, int deadlineMs);

  // Waits here, blocking, at most timeoutMs for the work to return: work that answers at once
  // then needs no event loop.
  void AwaitBriefly(int timeoutMs);

  bool IsSettled() const { return settled_; }
  // The work returned within the deadline (or ran here).
  bool Finished() const;

 signals:
  void Settled();

 private:
  struct Shared;
  void Settle();

  std::shared_ptr<Shared> shared_;
  QSocketNotifier* ready_ = nullptr;
  QTimer* deadline_ = nullptr;
  bool settled_ = false;
};

// Whether work started here is still running, past its deadline or not: a thread that waits on a
// drive that no longer answers, which the process's end must not wait for (nor look at).
bool OffThreadWorkStillRunning();

// How long the GUI thread itself waits for work that answers at once.
inline constexpr int kAtOnceMs = 20;

// Runs `work` off the GUI thread and waits for it: a few milliseconds here, then in a local event
// loop, so the windows paint and answer meanwhile. Its result, or nullopt when the deadline passed
// first or the application was told to quit. Where the event loop runs, guard against what the
// user may do meanwhile (the same command again, closing).
template <class Result>
std::optional<Result> RunOffGuiThread(std::function<Result()> work, int deadlineMs) {
  // Written by the work's thread before it settles; read here only when it finished in time.
  const auto result = std::make_shared<std::optional<Result>>();
  OffThreadWork call;
  call.Start([result, work = std::move(work)] { *result = work(); }, deadlineMs);
  call.AwaitBriefly(kAtOnceMs);
  if (!call.IsSettled()) {
    QEventLoop loop;
    QObject::connect(&call, &OffThreadWork::Settled, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!call.Finished()) return std::nullopt;
  return std::move(*result);
}

// Runs `work` off the GUI thread without waiting for it: `done` follows on `owner`'s thread with
// its result, or with nullopt once deadlineMs have passed first; never once `owner` is gone. Where
// no thread can be had, the work runs here, at once, and `done` follows from the event loop.
template <class Result>
void StartOffGuiThread(QObject* owner, std::function<Result()> work, int deadlineMs,
                       std::function<void(std::optional<Result>)> done) {
  // Written by the work's thread before it settles; read here only when it finished in time.
  const auto result = std::make_shared<std::optional<Result>>();
  auto* call = new OffThreadWork(owner);
  const auto answer = [call, result, done = std::move(done)] {
    call->deleteLater();
    done(call->Finished() ? std::move(*result) : std::optional<Result>());
  };
  QObject::connect(call, &OffThreadWork::Settled, owner, answer);
  call->Start([result, work = std::move(work)] { *result = work(); }, deadlineMs);
  if (call->IsSettled()) QTimer::singleShot(0, call, answer);
}

}  // namespace toolkit
