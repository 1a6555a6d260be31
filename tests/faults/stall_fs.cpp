// stall_fs: an in-memory FUSE file system that serves files normally until it is told to stall,
// and from then on answers nothing, as a server that has stopped answering does.
//
//   stall_fs MOUNTPOINT [--fsname=SOURCE] [--subtype=NAME] [--hold]
//
// It runs in the foreground and mounts MOUNTPOINT (as root the kernel mount is made directly).
// --fsname sets the mount's source as mountinfo shows it (e.g. /dev/stall0), --subtype makes the
// type "fuse.NAME". How it stalls:
//   by default  no further request is read from the kernel. Requests stay queued there, and every
//               caller waits; a fatal signal still ends a waiting caller, as it does while a real
//               server is stuck before reading.
//   --hold      every request is read and held, unanswered, as a crashed or wedged server that
//               took it does. Its caller cannot be ended, not even by SIGKILL, until the request
//               is answered or the connection aborted; a process with such a thread does not end.
// Control by signals:
//   SIGUSR1  stall.
//   SIGUSR2  resume serving; held requests are answered first, in the order they came.
//   SIGTERM, SIGINT, SIGHUP  unmount and end.
//   --hold-unlinked-close  without any stall, the closes (flush and release) of a file whose
//               last name was removed are read and held, as a server wedged in freeing a deleted
//               file's storage does; everything else is answered. Answered on SIGUSR2.
// It prints "mounted", "stalled" and "resumed" lines on stdout as each takes effect. To release
// everything at clean-up: write 1 to /sys/fs/fuse/connections/<minor>/abort, unmount lazily,
// and kill the server; its death aborts the connection too.
//
// Every entry and attribute is given with a timeout of 0, so each lookup and stat reaches the
// server: a stalled mount stalls every path walk through it.
//
// It can also take writes at a set pace, and at a slower one past a set offset of a file, as a
// drive does once its fast cache is full (MiB and MiB per second; reads are never held up):
//   --rate=MIBPS --slow-after=MIB --slow-rate=MIBPS
// and refuse every lock (flock and POSIX) with ENOLCK, as NFSv3 without its lock service does:
//   --no-locks
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Node {
  mode_t mode = 0;
  std::string data;                            // regular files
  std::map<std::string, fuse_ino_t> children;  // folders
  fuse_ino_t parent = FUSE_ROOT_ID;
  timespec times{};
  bool unlinked = false;  // its last name was removed
};

std::map<fuse_ino_t, Node> g_nodes;
fuse_ino_t g_nextIno = FUSE_ROOT_ID + 1;

// The pace of writes, in bytes per second; 0 for none.
double g_rate = 0;
double g_slowRate = 0;
double g_slowAfter = 0;  // bytes into a file
std::chrono::steady_clock::time_point g_nextWrite;

// --hold-unlinked-close: the closes of unlinked files held so far, unanswered.
bool g_holdUnlinkedClose = false;
std::vector<fuse_req_t> g_heldCloses;

// Holds a write of `size` bytes at `offset` until the pace allows it.
void Pace(std::size_t size, off_t offset) {
  const double rate = g_slowRate > 0 && static_cast<double>(offset) >= g_slowAfter ? g_slowRate : g_rate;
  if (rate <= 0) return;
  // The time a request takes to come and go counts as part of its turn; only after a pause does
  // the pace start again from now.
  const auto now = std::chrono::steady_clock::now();
  if (now - g_nextWrite > std::chrono::milliseconds(200)) g_nextWrite = now;
  g_nextWrite += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(size) / rate));
  std::this_thread::sleep_until(g_nextWrite);
}

Node* Find(fuse_ino_t ino) {
  const auto it = g_nodes.find(ino);
  return it != g_nodes.end() ? &it->second : nullptr;
}

struct stat AttrOf(fuse_ino_t ino, const Node& node) {
  struct stat st {};
  st.st_ino = ino;
  st.st_mode = node.mode;
  st.st_nlink = S_ISDIR(node.mode) ? 2 : 1;
  st.st_size = static_cast<off_t>(node.data.size());
  st.st_blksize = 4096;
  st.st_blocks = (st.st_size + 511) / 512;
  st.st_atim = st.st_mtim = st.st_ctim = node.times;
  return st;
}

void ReplyEntry(fuse_req_t req, fuse_ino_t ino) {
  fuse_entry_param entry{};
  entry.ino = ino;
  entry.attr = AttrOf(ino, g_nodes[ino]);
  entry.attr_timeout = 0;
  entry.entry_timeout = 0;
  fuse_reply_entry(req, &entry);
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

void OnLookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Node* folder = Find(parent);
  if (folder == nullptr || !S_ISDIR(folder->mode))
    return static_cast<void>(fuse_reply_err(req, ENOTDIR));
  const auto it = folder->children.find(name);
  if (it == folder->children.end()) return static_cast<void>(fuse_reply_err(req, ENOENT));
  ReplyEntry(req, it->second);
}

void OnGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  Node* node = Find(ino);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(req, ENOENT));
  const struct stat st = AttrOf(ino, *node);
  fuse_reply_attr(req, &st, 0);
}

void OnSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info*) {
  Node* node = Find(ino);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(req, ENOENT));
  if ((toSet & FUSE_SET_ATTR_SIZE) != 0) node->data.resize(static_cast<std::size_t>(attr->st_size));
  if ((toSet & FUSE_SET_ATTR_MODE) != 0)
    node->mode = (node->mode & S_IFMT) | (attr->st_mode & 07777);
  node->times = Now();
  const struct stat st = AttrOf(ino, *node);
  fuse_reply_attr(req, &st, 0);
}

fuse_ino_t AddNode(fuse_ino_t parent, const char* name, mode_t mode) {
  const fuse_ino_t ino = g_nextIno++;
  Node node;
  node.mode = mode;
  node.parent = parent;
  node.times = Now();
  g_nodes[ino] = std::move(node);
  g_nodes[parent].children[name] = ino;
  return ino;
}

void OnMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
  Node* folder = Find(parent);
  if (folder == nullptr || !S_ISDIR(folder->mode))
    return static_cast<void>(fuse_reply_err(req, ENOTDIR));
  if (folder->children.count(name) != 0) return static_cast<void>(fuse_reply_err(req, EEXIST));
  ReplyEntry(req, AddNode(parent, name, S_IFDIR | (mode & 07777)));
}

void OnCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
              fuse_file_info* fi) {
  Node* folder = Find(parent);
  if (folder == nullptr || !S_ISDIR(folder->mode))
    return static_cast<void>(fuse_reply_err(req, ENOTDIR));
  if (folder->children.count(name) != 0) return static_cast<void>(fuse_reply_err(req, EEXIST));
  const fuse_ino_t ino = AddNode(parent, name, S_IFREG | (mode & 07777));
  fuse_entry_param entry{};
  entry.ino = ino;
  entry.attr = AttrOf(ino, g_nodes[ino]);
  fi->direct_io = 1;  // no page cache: every transfer reaches the server
  fuse_reply_create(req, &entry, fi);
}

void OnOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Node* node = Find(ino);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(req, ENOENT));
  if (S_ISDIR(node->mode)) return static_cast<void>(fuse_reply_err(req, EISDIR));
  if ((fi->flags & O_TRUNC) != 0) node->data.clear();
  fi->direct_io = 1;
  fuse_reply_open(req, fi);
}

void OnRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  Node* node = Find(ino);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(req, ENOENT));
  const std::size_t start = std::min(static_cast<std::size_t>(offset), node->data.size());
  const std::size_t length = std::min(size, node->data.size() - start);
  fuse_reply_buf(req, node->data.data() + start, length);
}

void OnWrite(fuse_req_t req, fuse_ino_t ino, const char* buffer, size_t size, off_t offset,
             fuse_file_info*) {
  Node* node = Find(ino);
  if (node == nullptr) return static_cast<void>(fuse_reply_err(req, ENOENT));
  const std::size_t end = static_cast<std::size_t>(offset) + size;
  if (end > (std::size_t{1} << 30)) return static_cast<void>(fuse_reply_err(req, EFBIG));
  Pace(size, offset);
  // With a pace, a file's room is taken at its cap at once (untouched memory costs nothing), so
  // growing it never stops the pace to copy it.
  if (g_rate > 0 && node->data.capacity() < (std::size_t{1} << 30)) node->data.reserve(std::size_t{1} << 30);
  if (node->data.size() < end) node->data.resize(end);
  std::memcpy(node->data.data() + offset, buffer, size);
  node->times = Now();
  fuse_reply_write(req, size);
}

void Remove(fuse_req_t req, fuse_ino_t parent, const char* name, bool folderWanted) {
  Node* folder = Find(parent);
  if (folder == nullptr) return static_cast<void>(fuse_reply_err(req, ENOENT));
  const auto it = folder->children.find(name);
  if (it == folder->children.end()) return static_cast<void>(fuse_reply_err(req, ENOENT));
  const Node& node = g_nodes[it->second];
  if (folderWanted != S_ISDIR(node.mode)) {
    return static_cast<void>(fuse_reply_err(req, folderWanted ? ENOTDIR : EISDIR));
  }
  if (folderWanted && !node.children.empty())
    return static_cast<void>(fuse_reply_err(req, ENOTEMPTY));
  // The node stays (open handles may still use it); only the name goes.
  g_nodes[it->second].unlinked = true;
  folder->children.erase(it);
  fuse_reply_err(req, 0);
}

void OnUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Remove(req, parent, name, false);
}
void OnRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Remove(req, parent, name, true);
}

void OnReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  Node* folder = Find(ino);
  if (folder == nullptr || !S_ISDIR(folder->mode))
    return static_cast<void>(fuse_reply_err(req, ENOTDIR));
  std::vector<std::pair<std::string, fuse_ino_t>> entries = {{".", ino}, {"..", folder->parent}};
  for (const auto& [name, child] : folder->children) entries.emplace_back(name, child);
  std::vector<char> buffer(size);
  std::size_t used = 0;
  for (std::size_t i = static_cast<std::size_t>(offset); i < entries.size(); ++i) {
    struct stat st {};
    st.st_ino = entries[i].second;
    st.st_mode = g_nodes[entries[i].second].mode;
    const std::size_t entrySize =
        fuse_add_direntry(req, buffer.data() + used, size - used, entries[i].first.c_str(), &st,
                          static_cast<off_t>(i + 1));
    if (entrySize > size - used) break;
    used += entrySize;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void OnStatfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st {};
  st.f_bsize = st.f_frsize = 4096;
  st.f_blocks = st.f_bfree = st.f_bavail = 1u << 18;  // 1 GiB
  st.f_files = st.f_ffree = 1u << 16;
  st.f_namemax = 255;
  fuse_reply_statfs(req, &st);
}

void OnFsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) { fuse_reply_err(req, 0); }
// Answers a close at once, or holds it (--hold-unlinked-close).
void Close(fuse_req_t req, fuse_ino_t ino) {
  const Node* node = Find(ino);
  if (g_holdUnlinkedClose && node != nullptr && node->unlinked) {
    g_heldCloses.push_back(req);
    return;
  }
  fuse_reply_err(req, 0);
}

void OnFlush(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) { Close(req, ino); }
void OnRelease(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) { Close(req, ino); }

// --no-locks: every lock refused, as a server without a lock service refuses it.
void OnFlock(fuse_req_t req, fuse_ino_t, fuse_file_info*, int) { fuse_reply_err(req, ENOLCK); }
void OnGetlk(fuse_req_t req, fuse_ino_t, fuse_file_info*, struct flock*) {
  fuse_reply_err(req, ENOLCK);
}
void OnSetlk(fuse_req_t req, fuse_ino_t, fuse_file_info*, struct flock*, int) {
  fuse_reply_err(req, ENOLCK);
}
// The kernel asks the server for locks only where the server says it keeps them.
void OnInit(void* /*userdata*/, fuse_conn_info* connection) {
  connection->want |= connection->capable & (FUSE_CAP_FLOCK_LOCKS | FUSE_CAP_POSIX_LOCKS);
}

void Say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool TakeOption(const char* arg, const char* name, std::string* value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return false;
  *value = arg + length;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mountPoint;
  std::string fsname = "stall_fs";
  std::string subtype;
  std::string rate, slowAfter, slowRate;
  bool hold = false;
  bool noLocks = false;
  const char* const usage =
      "usage: %s MOUNTPOINT [--fsname=SOURCE] [--subtype=NAME] [--hold] [--rate=MIBPS]\n"
      "       [--slow-after=MIB --slow-rate=MIBPS] [--hold-unlinked-close] [--no-locks]\n";
  for (int i = 1; i < argc; ++i) {
    if (TakeOption(argv[i], "--fsname=", &fsname) || TakeOption(argv[i], "--subtype=", &subtype)) {
      continue;
    }
    if (TakeOption(argv[i], "--rate=", &rate) || TakeOption(argv[i], "--slow-after=", &slowAfter) ||
        TakeOption(argv[i], "--slow-rate=", &slowRate)) {
      continue;
    }
    if (std::strcmp(argv[i], "--hold") == 0) {
      hold = true;
      continue;
    }
    if (std::strcmp(argv[i], "--hold-unlinked-close") == 0) {
      g_holdUnlinkedClose = true;
      continue;
    }
    if (std::strcmp(argv[i], "--no-locks") == 0) {
      noLocks = true;
      continue;
    }
    if (argv[i][0] == '-' || !mountPoint.empty()) {
      std::fprintf(stderr, usage, argv[0]);
      return 2;
    }
    mountPoint = argv[i];
  }
  if (mountPoint.empty()) {
    std::fprintf(stderr, usage, argv[0]);
    return 2;
  }

  constexpr double kMiB = 1048576.0;
  g_rate = std::atof(rate.c_str()) * kMiB;
  g_slowAfter = std::atof(slowAfter.c_str()) * kMiB;
  g_slowRate = std::atof(slowRate.c_str()) * kMiB;

  Node root;
  root.mode = S_IFDIR | 0755;
  root.parent = FUSE_ROOT_ID;
  root.times = Now();
  g_nodes[FUSE_ROOT_ID] = root;

  // The control signals arrive through a descriptor, read in the loop below.
  sigset_t control;
  sigemptyset(&control);
  for (int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP}) sigaddset(&control, signal);
  sigprocmask(SIG_BLOCK, &control, nullptr);
  const int signals = signalfd(-1, &control, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("signalfd");
    return 1;
  }

  std::string options = "-ofsname=" + fsname;
  if (!subtype.empty()) options += ",subtype=" + subtype;
  std::vector<char*> args = {argv[0], options.data()};
  fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(args.size()), args.data());

  fuse_lowlevel_ops ops{};
  ops.lookup = OnLookup;
  ops.getattr = OnGetattr;
  ops.setattr = OnSetattr;
  ops.mkdir = OnMkdir;
  ops.create = OnCreate;
  ops.open = OnOpen;
  ops.read = OnRead;
  ops.write = OnWrite;
  ops.unlink = OnUnlink;
  ops.rmdir = OnRmdir;
  ops.readdir = OnReaddir;
  ops.statfs = OnStatfs;
  ops.fsync = OnFsync;
  ops.flush = OnFlush;
  ops.release = OnRelease;
  if (noLocks) {
    ops.init = OnInit;
    ops.flock = OnFlock;
    ops.getlk = OnGetlk;
    ops.setlk = OnSetlk;
  }

  fuse_session* session = fuse_session_new(&fargs, &ops, sizeof(ops), nullptr);
  if (session == nullptr) return 1;
  if (fuse_session_mount(session, mountPoint.c_str()) != 0) {
    fuse_session_destroy(session);
    return 1;
  }
  Say("mounted");

  const int device = fuse_session_fd(session);
  fuse_buf buffer{};
  bool stalled = false;
  bool running = true;
  std::vector<std::string> held;  // requests read while holding, unanswered
  while (running && fuse_session_exited(session) == 0) {
    pollfd fds[2] = {{signals, POLLIN, 0}, {device, POLLIN, 0}};
    // Stalled without holding, the device is not even watched: its requests stay queued in the
    // kernel.
    const int ready = poll(fds, stalled && !hold ? 1 : 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (read(signals, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
        if (info.ssi_signo == SIGUSR1) {
          stalled = true;
          Say("stalled");
        } else if (info.ssi_signo == SIGUSR2) {
          stalled = false;
          for (std::string& request : held) {
            fuse_buf late{};
            late.size = request.size();
            late.mem = request.data();
            fuse_session_process_buf(session, &late);
          }
          held.clear();
          for (fuse_req_t close : g_heldCloses) fuse_reply_err(close, 0);
          g_heldCloses.clear();
          Say("resumed");
        } else {
          running = false;
        }
      }
      continue;  // the stall takes effect before another request is read
    }
    if ((stalled && !hold) || (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
    const int received = fuse_session_receive_buf(session, &buffer);
    if (received == -EINTR || received == -EAGAIN) continue;
    if (received <= 0) break;
    if (stalled) {
      held.emplace_back(static_cast<const char*>(buffer.mem), static_cast<std::size_t>(received));
      continue;
    }
    fuse_session_process_buf(session, &buffer);
  }
  std::free(buffer.mem);
  fuse_session_unmount(session);
  fuse_session_destroy(session);
  fuse_opt_free_args(&fargs);
  return 0;
}
