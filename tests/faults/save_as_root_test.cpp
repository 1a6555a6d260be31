// Saving the result list as root, and as a second user, onto what a plain open for writing would
// treat with care: device nodes, FIFOs, a symbolic link another user planted in a sticky folder,
// another user's file, a file with two names or with extended attributes, a writable file in a
// folder the user can't write.
// The save must change exactly what opening the name for writing and truncating it would change.
//
// Runs the real window offscreen in a private mount namespace; the files live on a RAM file
// system mounted for the test (device nodes work there whatever the host's temporary folder is).
// Skips where it is not root.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faults/second_user.h"
#include "toolkit/application.h"
#include "toolkit/font_setup.h"
#include "support/file_contents.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/answered_boxes.h"
#include "support/answered_file_dialogs.h"
#include "ui/main_window_setup.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AnsweredBoxes;
using testing_support::AnsweredFileDialogs;
using testing_support::KernelMount;
using testing_support::MainWindowSetup;
using testing_support::ReadAll;
using testing_support::TempDir;

constexpr uid_t kOtherUser = faults::kSecondUser;
constexpr gid_t kOtherGroup = faults::kSecondGroup;
const char kProbeSwitch[] = "--save-as-other-user";

const char kOpenFailed[] = "ファイルのオープンに失敗しました。";
const char kWriteFailed[] = "ファイルの書き込みに失敗しました。";

std::string g_sandboxProblem;  // why the root cases cannot run; empty when they can

void WriteAll(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct stat LinkStatus(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) info.st_mode = 0;
  return info;
}

// What a save showed: nothing, or one of the two boxes.
enum class Shown { Nothing, OpenFailed, WriteFailed, Other };

Shown ShownBy(const AnsweredBoxes& boxes) {
  const auto shown = boxes.shown();
  if (shown.empty()) return Shown::Nothing;
  if (shown.size() != 1) return Shown::Other;
  if (shown[0].request.text == kOpenFailed) return Shown::OpenFailed;
  if (shown[0].request.text == kWriteFailed) return Shown::WriteFailed;
  return Shown::Other;
}

// Saves `lines` through the window's save command onto `target`.
Shown SaveThroughWindow(const QStringList& lines, const fs::path& target) {
  MainWindowSetup window;
  AnsweredBoxes boxes;
  window.form().AppendLines(lines);
  const AnsweredFileDialogs dialogs(QString::fromStdString(target.string()));
  window.form().cmdSaveFile->click();
  return ShownBy(boxes);
}

// The second process tells what it showed by its exit status, kProbeStatus + Shown, apart from
// any status a failing start or a sanitizer might give.
constexpr int kProbeStatus = 40;

// The second process: saves two lines onto the target as it is. Ends at once after the save, so
// nothing at exit (a leak check of the sanitizer builds) can change its status.
[[noreturn]] void SaveAsOtherUserProbe(int& argc, char** argv, const fs::path& target) {
  toolkit::Application application(argc, argv);
  application.Initialize();
  const Shown shown = SaveThroughWindow({QStringLiteral("a"), QStringLiteral("b")}, target);
  std::fflush(nullptr);
  std::_Exit(kProbeStatus + static_cast<int>(shown));
}

// Runs the probe as the second user, from a copy of this program in a folder of its own (the
// checkout may lie where that user cannot go), and returns what it showed, or nullopt when it did
// not finish.
std::optional<Shown> SaveAsOtherUser(const faults::SecondUserProgram& program,
                                     const fs::path& target) {
  // Bounded: a probe that hangs is killed and the case fails.
  const std::optional<int> status = program.Run({kProbeSwitch, target.string()}, false);
  if (!status) return std::nullopt;
  const int shown = *status - kProbeStatus;
  if (shown < 0 || shown > static_cast<int>(Shown::Other)) return std::nullopt;
  return static_cast<Shown>(shown);
}

// A RAM file system at a temporary folder, visible only in this process's mount namespace.
class RamFolder {
 public:
  RamFolder()
      : mount_(KernelMount::Create("korvalo-test", folder_.str(), "tmpfs", "mode=0755", &why_)) {}
  bool mounted() const { return mount_ != nullptr; }
  fs::path operator/(const std::string& name) const { return folder_ / name; }

 private:
  TempDir folder_;
  std::string why_;
  std::unique_ptr<KernelMount> mount_;
};

const std::string kOld = "the old contents\n";

}  // namespace

class SaveAsRootTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void deviceNodesAreWrittenNotReplaced_data();
  void deviceNodesAreWrittenNotReplaced();
  void fifoWithAReaderGetsTheBytes();
  void fifoNoOneReadsFailsWithoutWaiting();
  void fifoWhoseReaderStopsFailsInBoundedTime();
  void linkPlantedInAStickyFolderIsNotFollowed();
  void savedFileKeepsOwnerModeNamesAndAttributes_data();
  void savedFileKeepsOwnerModeNamesAndAttributes();
  void otherUserWritesAFileInAFolderItCannotWrite();

 private:
  std::unique_ptr<RamFolder> folder_;
  const QStringList lines_ = {QStringLiteral("line 1"), QString::fromUtf8("ドライブ: c")};
  const std::string saved_ = "line 1\r\n\x83h\x83\x89\x83""C\x83u: c\r\n";
};

void SaveAsRootTest::init() {
  if (!g_sandboxProblem.empty()) QSKIP(("root cases skipped: " + g_sandboxProblem).c_str());
  folder_ = std::make_unique<RamFolder>();
  if (!folder_->mounted()) QSKIP("root cases skipped: cannot mount a RAM file system");
}

void SaveAsRootTest::cleanup() { folder_.reset(); }

void SaveAsRootTest::deviceNodesAreWrittenNotReplaced_data() {
  QTest::addColumn<unsigned>("minorNumber");
  QTest::addColumn<int>("shown");
  QTest::newRow("null device (1,3): saved") << 3u << static_cast<int>(Shown::Nothing);
  QTest::newRow("full device (1,7): write failure") << 7u << static_cast<int>(Shown::WriteFailed);
}

void SaveAsRootTest::deviceNodesAreWrittenNotReplaced() {
  QFETCH(unsigned, minorNumber);
  QFETCH(int, shown);
  const fs::path node = *folder_ / "device";
  QVERIFY(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minorNumber)) == 0);

  QCOMPARE(static_cast<int>(SaveThroughWindow(lines_, node)), shown);

  const struct stat after = LinkStatus(node);
  QVERIFY2(S_ISCHR(after.st_mode), "the device node was replaced");
  QCOMPARE(major(after.st_rdev), 1u);
  QCOMPARE(minor(after.st_rdev), minorNumber);
}

void SaveAsRootTest::fifoWithAReaderGetsTheBytes() {
  const fs::path fifo = *folder_ / "fifo";
  QVERIFY(::mkfifo(fifo.c_str(), 0600) == 0);
  // The reading end is open before the save; the few bytes fit the pipe, so nothing need read
  // while the save writes.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  QVERIFY(reader >= 0);

  const Shown shown = SaveThroughWindow(lines_, fifo);
  std::string received(4096, '\0');
  const ssize_t n = ::read(reader, received.data(), received.size());
  ::close(reader);

  QCOMPARE(static_cast<int>(shown), static_cast<int>(Shown::Nothing));
  QCOMPARE(received.substr(0, n > 0 ? static_cast<std::size_t>(n) : 0), saved_);
  QVERIFY2(S_ISFIFO(LinkStatus(fifo).st_mode), "the FIFO was replaced");
}

void SaveAsRootTest::fifoNoOneReadsFailsWithoutWaiting() {
  const fs::path fifo = *folder_ / "fifo";
  QVERIFY(::mkfifo(fifo.c_str(), 0600) == 0);

  QCOMPARE(static_cast<int>(SaveThroughWindow(lines_, fifo)),
           static_cast<int>(Shown::OpenFailed));
  QVERIFY2(S_ISFIFO(LinkStatus(fifo).st_mode), "the FIFO was replaced");
}

void SaveAsRootTest::fifoWhoseReaderStopsFailsInBoundedTime() {
  const fs::path fifo = *folder_ / "fifo";
  QVERIFY(::mkfifo(fifo.c_str(), 0600) == 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  QVERIFY(reader >= 0);
  // Far more than a pipe holds, and no one reads.
  QStringList many;
  for (int i = 0; i < 20000; ++i) many.append(QStringLiteral("result line %1").arg(i));

  const Shown shown = SaveThroughWindow(many, fifo);
  ::close(reader);

  QCOMPARE(static_cast<int>(shown), static_cast<int>(Shown::WriteFailed));
  QVERIFY2(S_ISFIFO(LinkStatus(fifo).st_mode), "the FIFO was replaced");
}

void SaveAsRootTest::linkPlantedInAStickyFolderIsNotFollowed() {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protectedLinks = 0;
  if (!(setting >> protectedLinks) || protectedLinks != 1) {
    QSKIP("fs.protected_symlinks is not 1 here: the kernel follows planted links for root");
  }
  const fs::path sticky = *folder_ / "shared";
  const fs::path target = *folder_ / "roots-file";
  const fs::path link = sticky / "result.txt";
  QVERIFY(::mkdir(sticky.c_str(), 0777) == 0 && ::chmod(sticky.c_str(), 01777) == 0);
  WriteAll(target, kOld);
  QVERIFY(::symlink(target.c_str(), link.c_str()) == 0);
  QVERIFY(::lchown(link.c_str(), kOtherUser, kOtherGroup) == 0);

  QCOMPARE(static_cast<int>(SaveThroughWindow(lines_, link)),
           static_cast<int>(Shown::OpenFailed));
  QCOMPARE(ReadAll(target), kOld);
  QVERIFY(S_ISLNK(LinkStatus(link).st_mode));
  QVERIFY(S_ISREG(LinkStatus(target).st_mode));
}

void SaveAsRootTest::savedFileKeepsOwnerModeNamesAndAttributes_data() {
  QTest::addColumn<unsigned>("owner");
  QTest::addColumn<unsigned>("mode");
  QTest::addColumn<bool>("secondName");
  QTest::addColumn<bool>("userAttribute");
  QTest::newRow("another user's file") << 65534u << 0604u << false << false;
  QTest::newRow("a file with two names") << 0u << 0644u << true << false;
  QTest::newRow("an own file with an extended attribute") << 0u << 0644u << false << true;
  QTest::newRow("an own file keeps its mode") << 0u << 0640u << false << false;
}

void SaveAsRootTest::savedFileKeepsOwnerModeNamesAndAttributes() {
  QFETCH(unsigned, owner);
  QFETCH(unsigned, mode);
  QFETCH(bool, secondName);
  QFETCH(bool, userAttribute);
  const fs::path file = *folder_ / "result.txt";
  const fs::path other = *folder_ / "other-name.txt";
  WriteAll(file, kOld);
  QVERIFY(::chown(file.c_str(), owner, owner) == 0 && ::chmod(file.c_str(), mode) == 0);
  if (secondName) QVERIFY(::link(file.c_str(), other.c_str()) == 0);
  if (userAttribute && ::setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0) {
    QSKIP("this kernel's RAM file system keeps no user attributes");
  }
  const struct stat before = LinkStatus(file);

  QCOMPARE(static_cast<int>(SaveThroughWindow(lines_, file)), static_cast<int>(Shown::Nothing));

  const struct stat after = LinkStatus(file);
  QCOMPARE(ReadAll(file), saved_);
  QCOMPARE(after.st_uid, before.st_uid);
  QCOMPARE(after.st_gid, before.st_gid);
  QCOMPARE(after.st_mode, before.st_mode);
  QCOMPARE(after.st_nlink, before.st_nlink);
  if (secondName || owner != 0 || userAttribute) {
    QCOMPARE(after.st_ino, before.st_ino);  // written in place
  }
  if (secondName) QCOMPARE(ReadAll(other), saved_);
  if (userAttribute) {
    char value[8] = {};
    QCOMPARE(::getxattr(file.c_str(), "user.note", value, sizeof value), ssize_t{4});
  }
}

void SaveAsRootTest::otherUserWritesAFileInAFolderItCannotWrite() {
  // The folder is root's; the file in it is the other user's, who may write it.
  const fs::path locked = *folder_ / "locked";
  const fs::path file = locked / "result.txt";
  QVERIFY(::mkdir(locked.c_str(), 0755) == 0);
  WriteAll(file, kOld);
  QVERIFY(::chown(file.c_str(), kOtherUser, kOtherGroup) == 0 && ::chmod(file.c_str(), 0640) == 0);
  const struct stat before = LinkStatus(file);
  std::string why;
  const std::unique_ptr<faults::SecondUserProgram> program =
      faults::SecondUserProgram::Make(fs::canonical("/proc/self/exe").string(), &why);
  if (!program) QSKIP(("the second user cannot run here: " + why).c_str());

  const std::optional<Shown> shown = SaveAsOtherUser(*program, file);
  QVERIFY2(shown.has_value(), "the second user's save did not finish");
  QCOMPARE(static_cast<int>(*shown), static_cast<int>(Shown::Nothing));
  const struct stat after = LinkStatus(file);
  QCOMPARE(ReadAll(file), std::string("a\r\nb\r\n"));
  QCOMPARE(after.st_ino, before.st_ino);
  QCOMPARE(after.st_uid, before.st_uid);
  QCOMPARE(after.st_mode, before.st_mode);
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == faults::kCanStartSwitch) return 0;
  if (argc == 3 && std::string(argv[1]) == kProbeSwitch) {
    const fs::path target = argv[2];
    int probeArgc = 1;
    SaveAsOtherUserProbe(probeArgc, argv, target);
  }
  // Before any thread starts: the RAM folders are mounted in a namespace of the test's own.
  g_sandboxProblem = testing_support::EnterPrivateMountNamespace();
  toolkit::Application application(argc, argv);
  application.Initialize();
  application.SetTitle(QStringLiteral("Korvalo"));
  toolkit::RegisterFontSubstitutes();
  SaveAsRootTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "save_as_root_test.moc"
