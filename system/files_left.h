// The files this process meant to remove and could not: a work file or a deep-queue test file
// whose name still led to it after its removal failed (a folder that takes no removals, as
// `chattr +a` makes it, or a read-only remount). Said by whoever ran the measurement: the
// terminal program on stderr, the window in its status strip.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sys {

struct FileLeft {
  std::string name;  // as the caller named it (a drive-form path for a work file)
  std::string path;  // as the system names it
  int error = 0;     // errno of the failed removal
  bool operator==(const FileLeft&) const = default;
};

// Notes a file left: called by this layer's removals, on whatever thread they run.
void NoteFileLeft(FileLeft left);
// The files left so far in this process, from the `from`th on: each reader keeps its own count.
std::vector<FileLeft> FilesLeft(std::size_t from = 0);

}  // namespace sys
