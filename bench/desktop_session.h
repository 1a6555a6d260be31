// What the GUI benches measure in: a private D-Bus session bus, a runtime folder of their own
// (where services the bus starts on demand, such as the accessibility bus, put their sockets),
// and an X display of their own (Xvfb) where none is given, so that every program measured meets
// the same desktop and no service of the caller's session, or of a bench beside it, answers one
// program and not the other. Each is a child process, ended with the object. Header-only: the benches link nothing of Korvalo's for this.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

// A program started with one end of a pipe as its descriptor 3, where it writes one line (its
// address or display) once it is ready. The program is ended with SIGTERM when the object goes.
class ReadyChild {
 public:
  // Starts `argv` (argv[0] found on PATH) and waits up to 10 s for its line; nullopt, saying
  // why on stderr, when it cannot be started or says nothing.
  static std::optional<ReadyChild> Start(std::vector<std::string> argv) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
      ::close(ready[0]);
      std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(spawned));
      return std::nullopt;
    }
    ReadyChild child(pid);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable{ready[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    const std::size_t end = line.find('\n');
    if (end == std::string::npos || end == 0) {
      std::fprintf(stderr, "%s did not say it was ready\n", args[0]);
      return std::nullopt;
    }
    child.line_ = line.substr(0, end);
    return child;
  }

  ReadyChild(ReadyChild&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), line_(std::move(other.line_)) {}
  ReadyChild& operator=(ReadyChild&&) = delete;
  ReadyChild(const ReadyChild&) = delete;
  ReadyChild& operator=(const ReadyChild&) = delete;
  ~ReadyChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // The line it wrote when ready.
  const std::string& Line() const { return line_; }

 private:
  explicit ReadyChild(pid_t pid) : pid_(pid) {}

  pid_t pid_;
  std::string line_;
};

// The desktop the GUI benches measure in, set in this process's environment for the programs it
// starts (and for its own windows): DBUS_SESSION_BUS_ADDRESS always names a private bus; when a
// display is needed, DISPLAY is kept where it is set, and otherwise names a private Xvfb display.
class DesktopSession {
 public:
  // nullopt, saying why on stderr, when the bus or the display cannot be started.
  static std::optional<DesktopSession> Start(bool needDisplay = true) {
    DesktopSession session;
    std::string runtime = (std::filesystem::temp_directory_path() / "korvalo-bench.XXXXXX").string();
    if (::mkdtemp(runtime.data()) == nullptr) {
      std::fprintf(stderr, "no runtime folder: %s\n", std::strerror(errno));
      return std::nullopt;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    session.runtime_.emplace(std::move(runtime));
    auto bus = ReadyChild::Start({"dbus-daemon", "--session", "--nofork", "--print-address=3"});
    if (!bus) return std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->Line().c_str(), 1);
    session.bus_.emplace(std::move(*bus));
    const char* display = std::getenv("DISPLAY");
    if (needDisplay && (display == nullptr || *display == '\0')) {
      auto server = ReadyChild::Start(
          {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
      if (!server) return std::nullopt;
      ::setenv("DISPLAY", (":" + server->Line()).c_str(), 1);
      session.display_.emplace(std::move(*server));
    }
    return session;
  }

  // "Xvfb :5, private session bus" or "the display :0 given, private session bus".
  std::string Description() const {
    const char* display = std::getenv("DISPLAY");
    if (display_) return "Xvfb " + std::string(display) + ", a private session bus";
    if (display != nullptr && *display != '\0') {
      return "the display " + std::string(display) + " given, a private session bus";
    }
    return "a private session bus";
  }

 private:
  DesktopSession() = default;

  // A folder of mode 0700 (mkdtemp's), removed with the object after the children have ended.
  class RuntimeFolder {
   public:
    explicit RuntimeFolder(std::string path) : path_(std::move(path)) {}
    RuntimeFolder(RuntimeFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    RuntimeFolder& operator=(RuntimeFolder&&) = delete;
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    ~RuntimeFolder() {
      std::error_code ignored;
      if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }

   private:
    std::string path_;
  };

  // Declared first, so removed last.
  std::optional<RuntimeFolder> runtime_;
  std::optional<ReadyChild> bus_;
  std::optional<ReadyChild> display_;
};

}  // namespace bench
