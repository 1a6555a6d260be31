// A second process for the file layer's tests, so that sharing is checked between processes that
// share no memory: it makes one call on a host path and tells by its exit status how it went.
//
//   file_io_probe open PATH     CreateFileA (read and write, share mode 0, OPEN_EXISTING), closed
//                               again at once
//   file_io_probe delete PATH   DeleteFileA
//   file_io_probe hold PATH     opens as `open` does, writes "held" and a newline to stdout and
//                               keeps the file open until stdin is closed
//   file_io_probe abandon-test-file PATH
//                               makes a deep-queue test file (DirectFile) at PATH and, holding it,
//                               ends as the program does (AbandonFilesForExit): done when the
//                               sweep removed it
//
// Exit status: 0 done, 1 sharing violation, 2 any other error (its number on stderr), 3 misuse.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "system/direct_file.h"
#include "system/file_io.h"

namespace {

using namespace sys;

constexpr int kDone = 0;
constexpr int kSharingViolation = 1;
constexpr int kOtherError = 2;
constexpr int kMisuse = 3;

int Failed() {
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION) return kSharingViolation;
  std::fprintf(stderr, "file_io_probe: error %u\n", error);
  return kOtherError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: file_io_probe open|delete|hold|abandon-test-file PATH\n");
    return kMisuse;
  }
  const char* const mode = argv[1];
  const char* const path = argv[2];
  const bool hold = std::strcmp(mode, "hold") == 0;
  if (hold || std::strcmp(mode, "open") == 0) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed();
    if (hold) {
      std::printf("held\n");
      std::fflush(stdout);
      char ignored[64];
      while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
      }
    }
    return CloseHandle(file) ? kDone : Failed();
  }
  if (std::strcmp(mode, "delete") == 0) return DeleteFileA(path) ? kDone : Failed();
  if (std::strcmp(mode, "abandon-test-file") == 0) {
    DirectFileError error = DirectFileError::None;
    int errnoValue = 0;
    const DirectFile file = DirectFile::Create(path, &error, &errnoValue);
    if (!file) {
      std::fprintf(stderr, "file_io_probe: cannot make the test file: errno %d\n", errnoValue);
      return kOtherError;
    }
    const int removed = AbandonFilesForExit(&path, 1);
    std::fflush(nullptr);
    // Ended here, as the program ends after its sweep: the file is never closed by its owner.
    ::_exit(removed == 1 ? kDone : kOtherError);
  }
  std::fprintf(stderr, "file_io_probe: unknown mode %s\n", mode);
  return kMisuse;
}
