// The two kernel interfaces behind IoQueue, for the factory in io_queue_linux.cpp only.
#pragma once

#include <memory>

#include "system/io_buffer.h"
#include "system/io_queue.h"

namespace platform {

// The slots' buffers, one block after another.
IoBuffer AllocateSlots(int depth, std::size_t slotBytes);

// Each returns null with *error set to the errno when its interface cannot be had.
std::unique_ptr<IoQueue> OpenIoUringQueue(int fd, int depth, std::size_t slotBytes, int* error);
std::unique_ptr<IoQueue> OpenLibAioQueue(int fd, int depth, std::size_t slotBytes, int* error);

}  // namespace platform
