// A block-I/O cgroup of a test's own, under cgroup v1's blkio hierarchy or cgroup v2's, that
// holds back a device for the threads it holds: how the root tests make a drive as slow as a USB
// stick or an SD card, with a known pace.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

inline bool WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ThrottleGroup {
 public:
  // nullptr with *why set where neither hierarchy offers throttling.
  static std::unique_ptr<ThrottleGroup> Create(std::string* why) {
    namespace fs = std::filesystem;
    const fs::path v1 = "/sys/fs/cgroup/blkio";
    if (fs::exists(v1 / "blkio.throttle.write_bps_device")) {
      auto group = std::unique_ptr<ThrottleGroup>(new ThrottleGroup(v1 / NewName(), true));
      if (fs::create_directory(group->path_)) return group;
      *why = "cannot make a blkio cgroup";
      return nullptr;
    }
    for (const fs::path& v2 : {fs::path("/sys/fs/cgroup"), fs::path("/sys/fs/cgroup/unified")}) {
      if (ReadText(v2 / "cgroup.controllers").find("io") == std::string::npos) continue;
      if (ReadText(v2 / "cgroup.subtree_control").find("io") == std::string::npos &&
          !WriteText(v2 / "cgroup.subtree_control", "+io")) {
        continue;
      }
      auto group = std::unique_ptr<ThrottleGroup>(new ThrottleGroup(v2 / NewName(), false));
      if (fs::create_directory(group->path_)) return group;
    }
    *why = "this kernel offers neither cgroup v1 blkio throttling nor cgroup v2 io.max";
    return nullptr;
  }

  ~ThrottleGroup() {
    Release();
    // Its threads have ended or left by now; the limits go with the group.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (::rmdir(path_.c_str()) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ThrottleGroup(const ThrottleGroup&) = delete;
  ThrottleGroup& operator=(const ThrottleGroup&) = delete;

  // Puts a thread of this process in the group, and so every thread it starts from then on: on v1
  // the thread alone; v2 moves whole processes (threads only in threaded groups), so there the
  // process goes, whose other threads must not use the device meanwhile.
  bool Hold(pid_t thread) {
    if (!v1_) return WriteText(path_ / "cgroup.procs", std::to_string(::getpid()));
    held_.push_back(thread);
    return WriteText(path_ / "tasks", std::to_string(thread));
  }
  bool HoldThisThread() { return Hold(static_cast<pid_t>(::syscall(SYS_gettid))); }
  // Back to the hierarchy's root whatever is still alive of them (a sanitizer's thread lives on),
  // so the group can go.
  void Release() {
    if (!v1_) {
      WriteText(path_.parent_path() / "cgroup.procs", std::to_string(::getpid()));
      return;
    }
    for (const pid_t thread : held_) {
      if (std::filesystem::exists("/proc/self/task/" + std::to_string(thread))) {
        WriteText(path_.parent_path() / "tasks", std::to_string(thread));
      }
    }
    held_.clear();
  }

  // Limits one kind of transfer ("read_bps", "write_bps", "read_iops", "write_iops") to
  // device "major:minor" to `value` a second.
  bool Limit(const std::string& device, const std::string& kind, std::int64_t value) {
    if (v1_) {
      return WriteText(path_ / ("blkio.throttle." + kind + "_device"),
                       device + " " + std::to_string(value));
    }
    const std::string key = kind == "read_bps"    ? "rbps"
                            : kind == "write_bps" ? "wbps"
                            : kind == "read_iops" ? "riops"
                                                  : "wiops";
    return WriteText(path_ / "io.max", device + " " + key + "=" + std::to_string(value));
  }
  bool LimitWrites(unsigned major, unsigned minor, std::int64_t bytesPerSecond) {
    return Limit(std::to_string(major) + ":" + std::to_string(minor), "write_bps", bytesPerSecond);
  }

  bool V1() const { return v1_; }

 private:
  ThrottleGroup(std::filesystem::path path, bool v1) : path_(std::move(path)), v1_(v1) {}
  static std::string NewName() {
    static int made = 0;
    return "korvalo-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
  }

  std::filesystem::path path_;
  bool v1_;
  std::vector<pid_t> held_;
};

}  // namespace testing_support
