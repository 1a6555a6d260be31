// Another process holding a work file, as a second instance of the program on the same drive and
// row does while it writes.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// The other process holds the file until told to let go, as the other instance does until it
// closes the file between its write and read phases. It ends when told, or when the test ends.
class SecondInstance {
 public:
  // Creates the file with 1 MiB in it and holds it with an exclusive lock.
  explicit SecondInstance(const std::string& file) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      static char block[1 << 20];
      for (char& byte : block) byte = 'x';
      const bool ready =
          fd >= 0 && ::write(fd, block, sizeof block) == sizeof block && ::flock(fd, LOCK_EX) == 0;
      char answer = ready ? 'y' : 'n';
      if (::write(fromChild[1], &answer, 1) != 1) ::_exit(2);
      char command = 0;
      if (::read(toChild[0], &command, 1) != 1) ::_exit(3);  // told to let go, or the test ended
      ::close(fd);
      answer = 'r';
      if (::write(fromChild[1], &answer, 1) != 1) ::_exit(4);
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
    pid_ = pid;
    char answer = 0;
    holding_ = pid > 0 && ::read(fromChild_, &answer, 1) == 1 && answer == 'y';
  }
  ~SecondInstance() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  SecondInstance(const SecondInstance&) = delete;
  SecondInstance& operator=(const SecondInstance&) = delete;

  bool holding() const { return holding_; }
  // Closes the file in the other process and waits until it has.
  bool LetGo() {
    char answer = 'g';
    return ::write(toChild_, &answer, 1) == 1 && ::read(fromChild_, &answer, 1) == 1 &&
           answer == 'r';
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  bool holding_ = false;
};

}  // namespace testing_support
