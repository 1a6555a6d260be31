// A second user for fault tests that run as root: uid and gid 65534 ("nobody"), whom no limit
// spares the way it spares root (a process limit, say) and who may write only what is given to
// it.
//
// The checkout and its build folder may sit where that user cannot go (a home folder of mode
// 0700, a folder made by mktemp -d), so a program it is to run is first copied into a folder of
// its own that everyone may enter, and is started from there. Where the copy cannot be run by
// that user (a temporary folder mounted noexec, say), the tests skip and say why.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace faults {

inline constexpr uid_t kSecondUser = 65534;
inline constexpr gid_t kSecondGroup = 65534;

// The argument with which a program copied for the second user only says it can start: it ends
// at once with status 0. Each program that makes a copy of itself honours it first thing in main.
inline constexpr char kCanStartSwitch[] = "--can-start";

// Drops every group and becomes the second user; in a forked child, before exec. False when the
// system refuses.
bool BecomeSecondUser();

class SecondUserProgram {
 public:
  // A copy of `program` that the second user may run, checked by running it with
  // kCanStartSwitch as that user from its folder; nullptr with *why set where it cannot be had.
  static std::unique_ptr<SecondUserProgram> Make(const std::string& program, std::string* why);
  // Removes the copy and its folder.
  ~SecondUserProgram();
  SecondUserProgram(const SecondUserProgram&) = delete;
  SecondUserProgram& operator=(const SecondUserProgram&) = delete;

  // The copy, and the folder it lies in, where the second user may start it.
  const std::string& Path() const { return path_; }
  const std::string& Folder() const { return folder_; }

  // Runs the copy with `arguments` as the second user from its folder and waits for it, a minute
  // at the most (then it is killed): its exit status; nullopt when it could not be started, did
  // not end in time or ended on a signal. quiet: its standard output and error go to /dev/null.
  std::optional<int> Run(const std::vector<std::string>& arguments, bool quiet) const;

 private:
  SecondUserProgram(std::string folder, std::string path)
      : folder_(std::move(folder)), path_(std::move(path)) {}

  std::string folder_;
  std::string path_;
};

}  // namespace faults
