// The worker thread base: created suspended or running, body in Execute().
//
// Nothing ever joins the thread. The object may be destroyed while its thread still runs the
// last instructions after Execute() returns, and the process may end while threads run: the
// thread touches only its own shared state once Execute() has returned.
#pragma once

#include <memory>

namespace sys {

class TThread {
 public:
  // Throws std::system_error when the system cannot create the thread (a process or memory
  // limit); nothing is left running then.
  explicit TThread(bool createSuspended);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a suspended thread; later calls do nothing.
  void Resume();
  bool Finished() const;

 protected:
  virtual void Execute() = 0;

 private:
  struct State;
  std::shared_ptr<State> state_;
  bool started_ = false;
};

// Tests: the next `successes` threads are created, then each creation fails as when the system
// refuses a thread (std::system_error, "Resource temporarily unavailable"); negative lifts the
// limit.
void LimitThreadCreationForTesting(int successes);

}  // namespace sys
