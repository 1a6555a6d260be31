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
  // The file `path`, opened (made where missing) now, so a place that cannot take it is refused
  // before anything is measured; *error set (an errno value) and none where it cannot. A file
  // that was there keeps what it held until the first result replaces it, or the command's end
  // (Finish) does.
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
  // For a file: closes it. Where nothing was written, `done` (the command did what it was asked)
  // leaves it empty, and otherwise it is left as it was: removed where it was made now, with what
  // it held before where it was there. Returns false with Error() set where closing failed.
  bool Finish(bool done);

 private:
  Output(int fd, std::string path, bool made) : fd_(fd), path_(std::move(path)), made_(made) {}

  int fd_;
  std::string path_;  // empty for standard output
  bool made_ = false;      // the file was made by this program
  bool emptied_ = false;   // what it held before is gone
  int error_ = 0;
  bool written_ = false;
  bool finished_ = false;
};

}  // namespace cli
