// Where korvalo-cli's results go: standard output, or the file --output names. Every result is
// written whole through here, and a reader that has gone (a closed pipe) is noticed, on a write
// (EPIPE; SIGPIPE is ignored) or by looking at the pipe while nothing is written, so a run can
// stop as a stop does instead of measuring for no one.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace cli {

class Output {
 public:
  // Standard output.
  Output();
  // The file `path`, made (or emptied) now; *error set (an errno value) and none where it cannot.
  static std::unique_ptr<Output> ToFile(const std::string& path, int* error);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Writes all of `text`; false once a write has failed (nothing more is written then).
  bool Write(std::string_view text);
  // Whether the results' reader has gone: a write met EPIPE, or the pipe or socket they go to
  // has no reader any more.
  bool ReaderGone();
  // The errno of the first write that failed; 0 while none did.
  int Error() const { return error_; }
  // Whether anything was written.
  bool Written() const { return written_; }
  // The descriptor written to (a terminal's width is asked of it).
  int Descriptor() const { return fd_; }
  // For a file: closes it, and where nothing was written and `keepEmpty` is false, removes it
  // again. Returns false with Error() set where closing failed.
  bool Finish(bool keepEmpty);

 private:
  Output(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;  // empty for standard output
  int error_ = 0;
  bool written_ = false;
  bool finished_ = false;
};

}  // namespace cli
