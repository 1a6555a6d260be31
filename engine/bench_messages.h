// The messages a worker sends its window, synchronously, as the last thing it does. The first
// parameter is the worker's row number (1 to 4); the second names the worker that sends it, so
// that the late message of a worker the owner gave up on (its drive stopped answering) is not
// taken for that of the row's next worker.
#pragma once

#include "system/window_messages.h"

namespace engine {

class TRunDisk;

// The second parameter of a worker's messages.
inline sys::LPARAM SenderOf(const TRunDisk* worker) {
  return reinterpret_cast<sys::LPARAM>(worker);
}

// Measurement finished: the window reads the worker's record while the worker waits.
inline constexpr sys::UINT WM_BENCHEND = sys::WM_APP + 400;  // 0x8190
// The worker ended without measuring (no I/O buffer) and has no record to read; the window only
// counts it as ended.
inline constexpr sys::UINT WM_BENCHABORTED = sys::WM_APP + 401;  // 0x8191
// The worker was asked to stop and did, before its measurement was complete: no record to read.
// Its work file is closed; the window may remove it.
inline constexpr sys::UINT WM_BENCHSTOPPED = sys::WM_APP + 402;  // 0x8192

}  // namespace engine
