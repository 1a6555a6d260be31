// The application message box shown with Qt.
#pragma once

#include <functional>
#include <string>

#include "system/message_box.h"

namespace toolkit {

// On the GUI thread a box is modal and Show returns when the user closes it. Asked for from
// another thread, the box is opened on the GUI thread as a modeless window, so the windows stay
// usable, and the calling thread waits until the user closes it. An OK button is offered, or with
// MB_YESNO "Yes" and "No" ("No" the default and the answer to Escape); MB_ICONSTOP gives the
// critical icon, the other icon flags their like, 0 no icon.
class QtMessageBox final : public sys::MessageBoxProvider {
 public:
  struct Request {
    std::string text;
    std::string caption;
    sys::UINT flags = 0;
  };
  // Called on the GUI thread in place of showing a box; returns the button pressed, or 0 to show
  // the box after all.
  using Answer = std::function<int(const Request&)>;

  int Show(const std::string& text, const std::string& caption, sys::UINT flags) override;

  // Tests answer boxes without showing them; an empty answer shows real boxes again.
  static void SetAnswerForTesting(Answer answer);
};

}  // namespace toolkit
