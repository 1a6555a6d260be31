// TForm, the base of the program's windows: a Qt main window that is also a platform window,
// with a handle that worker threads send messages to, a virtual message dispatch, a fixed client
// area below the menu bar and a creation event.
#pragma once

#include <QMainWindow>
#include <memory>
#include <utility>

#include "toolkit/qt_message_queue.h"
#include "system/window_messages.h"

namespace toolkit {

class TForm : public QMainWindow, public sys::MessageHandler {
  Q_OBJECT

 public:
  // A single fixed border: title, system menu, minimise and close box, no maximise box.
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  // The window's handle for SendMessageA; valid for the form's lifetime.
  sys::HWND Handle() const { return registration_.handle(); }

  // The form's message dispatch, on the GUI thread. Forms override it to route their own
  // messages and pass every other one to DefaultHandler.
  sys::LRESULT WndProc(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam) override;

 protected:
  // The standard handling of a message the form does not handle: nothing, result 0.
  sys::LRESULT DefaultHandler(sys::UINT message, sys::WPARAM wParam, sys::LPARAM lParam);

  // The creation event: runs once, after the form and all its controls are built.
  virtual void FormCreate() {}

  // Fixes the client area (the central widget, below the menu bar) at width x height; the
  // window's own size follows the menu bar's height, so it is never resizable.
  void SetClientSize(int width, int height);

 private:
  template <class Form, class... Args>
  friend std::unique_ptr<Form> CreateForm(Args&&... args);
  void Created();

  bool created_ = false;
  QtMessageQueue queue_;
  // Declared after the queue: unregistered first, so no message reaches a half-destroyed form.
  sys::WindowRegistration registration_{*this, queue_};
};

// Constructs a form and then fires its creation event, as the application's form creation does.
// Call on the GUI thread.
template <class Form, class... Args>
std::unique_ptr<Form> CreateForm(Args&&... args) {
  auto form = std::make_unique<Form>(std::forward<Args>(args)...);
  static_cast<TForm&>(*form).Created();
  return form;
}

}  // namespace toolkit
