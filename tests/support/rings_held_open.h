// Keeps the io_uring rings of this process open, by a second descriptor of its own, until the
// process ends (for a forked child: the copies are never closed). The kernel then never tears
// such a ring down, and a charge against the memory-lock limit that its queue did not give back
// as it closed stays: a test sees that fault every time instead of when it wins a race with the
// teardown.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace testing_support {

class RingsHeldOpen {
 public:
  // Holds every ring open now; call it while the rings to hold are open, as often as that takes
  // (a ring held already may be held twice, which does no harm).
  void HoldAll() {
    namespace fs = std::filesystem;
    std::error_code error;
    std::set<int> found;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
      if (fs::read_symlink(entry.path(), error) == "anon_inode:[io_uring]") {
        found.insert(std::stoi(entry.path().filename().string()));
      }
    }
    // The copies stay open and keep their numbers; a ring's own descriptor closed since may have
    // passed its number on to a new ring.
    for (const int fd : found) {
      if (!held_.contains(fd)) {
        if (const int copy = ::dup(fd); copy >= 0) held_.insert(copy);
      }
    }
  }

 private:
  std::set<int> held_;
};

}  // namespace testing_support
