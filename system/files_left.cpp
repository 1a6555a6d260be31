/*
 * One process-wide list guarded by a mutex: NoteFileLeft appends to it, and FilesLeft copies the
 * entries from a caller's index onward.
 */
#include "system/files_left.h"

#include <mutex>

namespace sys {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<FileLeft> left;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void NoteFileLeft(FileLeft left) {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  registry.left.push_back(std::move(left));
}

std::vector<FileLeft> FilesLeft(std::size_t from) {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  // A reader whose count already equals the list's size, say 3 of 3, gets an empty list.
  if (from >= registry.left.size()) return {};
  return {registry.left.begin() + static_cast<std::ptrdiff_t>(from), registry.left.end()};
}

}  // namespace sys
