// The worker thread base: created suspended or running, body in Execute().
//
// Nothing ever joins the thread. The object may be destroyed while its thread still runs the
// last instructions after Execute() returns, and the process may end while threads run: the
// thread touches only its own shared state once Execute() has returned.
#pragma once

#include <memory>

namespace platform {

class TThread {
 public:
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

}  // namespace platform
