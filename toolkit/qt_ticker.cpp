#include "toolkit/qt_ticker.h"

#include <utility>

#include "toolkit/application.h"

namespace toolkit {

QtTicker::QtTicker() {
  // A tick runs like any event handler: what it throws is shown by the standard exception display.
  QObject::connect(&timer_, &QTimer::timeout, Guarded([this] {
                     if (tick_) tick_();
                   }));
}

void QtTicker::Start(std::chrono::milliseconds period, std::function<void()> tick) {
  tick_ = std::move(tick);
  timer_.setInterval(period);
  if (!timer_.isActive()) timer_.start();
}

}  // namespace toolkit
