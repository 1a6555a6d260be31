// The application's message box, callable from any thread. A box asked for by a worker appears
// on the GUI thread without blocking it; the calling thread waits until the user closes it.
#pragma once

#include <string>

#include "system/win_types.h"

namespace sys {

inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_YESNO = 0x04;  // "Yes" and "No", "No" the default
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class MessageBoxProvider {
 public:
  virtual ~MessageBoxProvider() = default;
  // text and caption are UTF-8. Returns the button pressed.
  virtual int Show(const std::string& text, const std::string& caption, UINT flags) = 0;
};

// Shows a box through the installed provider; without one, writes it to standard error and
// returns IDOK (IDNO for a question).
int ApplicationMessageBox(const std::string& text, const std::string& caption, UINT flags);
// Installs the provider (nullptr removes it). The provider must outlive every caller.
void SetMessageBoxProvider(MessageBoxProvider* provider);

}  // namespace sys
