/*
 * Sends each message box to one process-wide provider read through an atomic pointer; with none
 * installed, the box goes to standard error instead.
 */
#include "system/message_box.h"

#include <atomic>
#include <cstdio>

namespace sys {
namespace {

std::atomic<MessageBoxProvider*> g_provider{nullptr};

}  // namespace

int ApplicationMessageBox(const std::string& text, const std::string& caption, UINT flags) {
  if (MessageBoxProvider* provider = g_provider.load(std::memory_order_acquire)) {
    return provider->Show(text, caption, flags);
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  // Only the low four bits hold the button set, so MB_YESNO plus an icon still answers IDNO.
  return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

void SetMessageBoxProvider(MessageBoxProvider* provider) {
  g_provider.store(provider, std::memory_order_release);
}

}  // namespace sys
