// Work that may block (a file on a home folder that stopped answering, a large file to read)
// done on a thread of its own, its result handed back on the GUI thread. The GUI thread never
// waits for it: a call that never ends holds up only its own thread, which never keeps the
// process from ending, and a result that comes after its receiver has gone is dropped.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "system/receiver_guard.h"
#include "toolkit/post_queued.h"

namespace toolkit {

class BackgroundCalls final : public QObject {
 public:
  explicit BackgroundCalls(QObject* parent = nullptr) : QObject(parent) {}
  BackgroundCalls(const BackgroundCalls&) = delete;
  BackgroundCalls& operator=(const BackgroundCalls&) = delete;

  // Runs `work` on a new thread, then `done` with its result on this object's thread. False when
  // no thread could be had (then nothing runs).
  template <typename Result>
  bool Run(std::function<Result()> work, std::function<void(Result)> done) {
    try {
      std::thread([here = guard_.MakeSender(), work = std::move(work),
                   done = std::move(done)]() mutable {
        // The work says its own failures in its result; memory running out beyond them (for
        // the result's handing over) drops the result, as for a receiver gone, rather than
        // ending the program.
        try {
          auto result = std::make_shared<Result>(work());
          here([done = std::move(done), result](BackgroundCalls&) { done(std::move(*result)); });
        } catch (const std::bad_alloc&) {
        }
      }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

 private:
  // The threads post through it, with this object as the queued call's context.
  sys::ReceiverGuard<BackgroundCalls> guard_{*this, PostQueued<BackgroundCalls>};
};

}  // namespace toolkit
