// The two kernel interfaces behind IoQueue, for the factory in io_queue_linux.cpp only.
#pragma once

#include <memory>

#include "system/io_buffer.h"
#include "system/io_queue.h"

namespace sys {

// The slots' buffers, one block after another.
IoBuffer AllocateSlots(int depth, std::size_t slotBytes);

// Why an io_uring queue could not be had: the ring itself, or the registration of its buffers
// and file on a ring the kernel gave.
struct IoUringRefusal {
  int error = 0;  // errno
  bool ringMade = false;
};

// Each returns null with the errno (and for io_uring, how far it got) when its interface cannot
// be had. `registered`: the slots' buffers and the file registered with the ring.
std::unique_ptr<IoQueue> OpenIoUringQueue(int fd, int depth, std::size_t slotBytes,
                                          bool registered, IoUringRefusal* refusal);
std::unique_ptr<IoQueue> OpenLibAioQueue(int fd, int depth, std::size_t slotBytes, int* error);

}  // namespace sys
