#include "ui/run_views.h"

#include <memory>
#include <utility>

#include "history/run_recorder.h"
#include "ui/mainform.h"
#include "ui/run_history.h"
#include "ui/strip_view.h"

namespace ui {

ViewRegistration& ViewRegistration::operator=(ViewRegistration&& other) noexcept {
  if (this != &other) {
    Remove();
    remove_ = std::exchange(other.remove_, {});
  }
  return *this;
}

void ViewRegistration::Remove() noexcept {
  if (remove_) std::exchange(remove_, {})();
}

ViewRegistration ConnectViews(TfrmMain& window) {
  run::RunOwner& run = window.Run();
  run.AddListener(window.RunView());
  StripView& strip = window.RunStripView();
  run.AddListener(strip);
  // The session's listeners stay for its life: once this goes, they show nothing.
  auto showing = std::make_shared<bool>(true);
  window.QueueRun().AddProgressListener([showing, &strip](const run::QueueSessionProgress& now) {
    if (*showing) strip.SessionTicked(now);
  });
  window.QueueRun().AddListener([showing, &strip](const run::QueueSessionEnd& end) {
    if (*showing) strip.SessionEnded(end);
  });
  return ViewRegistration([&window, showing] {
    *showing = false;
    window.Run().RemoveListener(window.RunStripView());
    window.Run().RemoveListener(window.RunView());
  });
}

ViewRegistration ConnectHistory(TfrmMain& window, RunHistory& history) {
  history::RunRecorder& recorder = history.Recorder();
  window.Run().AddListener(recorder);
  // The session's listeners stay for its life: once this goes, they record nothing.
  auto recording = std::make_shared<history::RunRecorder*>(&recorder);
  window.QueueRun().AddListener([recording](const run::QueueSessionEnd& end) {
    if (*recording != nullptr) (*recording)->RecordQueueSession(end);
  });
  return ViewRegistration([&window, &recorder, recording] {
    *recording = nullptr;
    window.Run().RemoveListener(recorder);
  });
}

}  // namespace ui
