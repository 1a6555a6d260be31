// Every test program runs with a runtime folder of its own (XDG_RUNTIME_DIR, made at its start and
// removed at its end): the disk claims of system/disk_claim.h, which lie there, then never meet
// between test programs that run side by side, although the temporary folders they all measure in
// lie on one disk. The processes a test starts inherit it, so a test of two programs on one disk
// sees their claims meet. Compiled into each program that links the test support.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && temporary[0] == '/' ? temporary
                                                                                 : "/tmp") +
                          "/korvalo-runtime.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0700) != 0) return;
    path_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~PrivateRuntimeFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
  PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

 private:
  std::string path_;
};

const PrivateRuntimeFolder g_folder;

}  // namespace
