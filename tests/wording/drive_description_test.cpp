// What the drive picker says about a drive: the visible form of paths, the item texts, the
// tooltips with their notes.
#include "wording/drive_description.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wording/display_path.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

using namespace sys;
using namespace drives;
using namespace wording;
using namespace std::string_literals;

using testing_support::MakeDrive;

struct PathCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

// Printable UTF-8 passes through unchanged. Any other byte becomes a backslash and three octal
// digits of its value: a tab, 9, becomes \011, a newline, 10, becomes \012, and 0x7F becomes \177.
// Each byte of a rejected sequence is escaped on its own, so the cut-off sequence at the end gives
// two escapes. Printing characters that can mislead, such as the zero-width space, the override,
// the line separator and the byte order mark, are escaped too. The empty path stays empty.
TEST(DisplayPath, EveryByteThatWouldNotShowAsItselfIsEscaped) {
  // The yen-sign and zero-width cases split their literals because a hex escape takes every hex
  // digit that follows it. "\xA5011" would be one escape, not A5 followed by "011". The NUL case
  // needs the s suffix so that the std::string keeps the bytes after the NUL.
  const std::vector<PathCase> cases = {
      {"plain ASCII as is", "/mnt/KE-Ram2", "/mnt/KE-Ram2"},
      {"spaces as is", "/media/My Disk", "/media/My Disk"},
      {"Japanese as is", "/mnt/ディスク", "/mnt/ディスク"},
      {"four-byte characters as is", "/mnt/\xF0\x9F\x92\xBE", "/mnt/\xF0\x9F\x92\xBE"},
      {"tab as in mountinfo", "/mnt/a\tb", "/mnt/a\\011b"},
      {"newline", "/mnt/a\nb", "/mnt/a\\012b"},
      {"carriage return and escape", "/mnt/\r\x1B", "/mnt/\\015\\033"},
      {"delete", "/mnt/\x7F", "/mnt/\\177"},
      {"a backslash, so an escape is never a name", "/mnt/a\\011", "/mnt/a\\134011"},
      {"a yen sign, drawn like the backslash in Japanese fonts",
       "/mnt/\xC2\xA5"
       "011",
       "/mnt/\\302\\245011"},
      {"a byte that is not UTF-8", "/mnt/\xFF", "/mnt/\\377"},
      {"Latin-1 text", "/mnt/caf\xE9", "/mnt/caf\\351"},
      {"a stray continuation byte", "/mnt/\x80x", "/mnt/\\200x"},
      {"a cut-off sequence at the end", "/mnt/\xE3\x81", "/mnt/\\343\\201"},
      {"a cut-off sequence before ASCII", "/mnt/\xE3\x81/x", "/mnt/\\343\\201/x"},
      {"an overlong slash", "/mnt/\xC0\xAF", "/mnt/\\300\\257"},
      {"an overlong three-byte form", "/mnt/\xE0\x80\xAF", "/mnt/\\340\\200\\257"},
      {"a surrogate", "/mnt/\xED\xA0\x80", "/mnt/\\355\\240\\200"},
      {"past U+10FFFF", "/mnt/\xF4\x90\x80\x80", "/mnt/\\364\\220\\200\\200"},
      {"a C1 control", "/mnt/\xC2\x85", "/mnt/\\302\\205"},
      {"a zero-width space",
       "/mnt/a\xE2\x80\x8B"
       "b",
       "/mnt/a\\342\\200\\213b"},
      {"a right-to-left override", "/mnt/\xE2\x80\xAEgpj", "/mnt/\\342\\200\\256gpj"},
      {"a line separator", "/mnt/\xE2\x80\xA8", "/mnt/\\342\\200\\250"},
      {"a byte order mark", "/mnt/\xEF\xBB\xBF", "/mnt/\\357\\273\\277"},
      {"NUL inside the bytes", "/mnt/a\0b"s, "/mnt/a\\000b"},
      {"empty", "", ""},
  };
  // EXPECT_EQ does not stop the test, so every failing case is reported, each labelled by its
  // name.
  for (const PathCase& c : cases) {
    EXPECT_EQ(DisplayPath(c.bytes), c.shown) << c.name;
  }
}

// The backslash itself is escaped, as \134. That is what keeps the hand-written text "\011" apart
// from a real tab once both are displayed.
TEST(DisplayPath, DifferentNamesNeverLookAlike) {
  // A tab, its escape written out by hand, and the text an invalid byte would have become.
  const std::vector<std::string> names = {"/mnt/a\tb",
                                          "/mnt/a\\011b",
                                          "/mnt/a\xC2\xA5"
                                          "011b",
                                          "/mnt/a\\b",
                                          "/mnt/a b",
                                          "/mnt/a\xFF"
                                          "b",
                                          "/mnt/a\xEF\xBF\xBD"
                                          "b"};
  // Each unordered pair is compared once, because j starts at i + 1 and no name is compared with
  // itself. The 7 names give 21 pairs, and the printed indices show which pair collided.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      EXPECT_NE(DisplayPath(names[i]), DisplayPath(names[j])) << i << " " << j;
    }
  }
}

struct ItemCase {
  const char* name;
  Drive drive;
  std::string text;
};

// Fixed, RAM and CD-ROM drives show the letter, a colon and the bracketed mount point, with its
// case kept. A removable drive shows the letter only. A network drive shows its source in lower
// case, or the bracketed mount point when the source is empty. Escaping applies inside both forms.
TEST(DriveItemText, ByType) {
  const std::vector<ItemCase> cases = {
      {"fixed: the mount point as written",
       MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"), "c: [/]"},
      {"RAM keeps its case", MakeDrive('d', DriveType::Ram, "/mnt/KE-Ram2", "tmpfs", "tmpfs"),
       "d: [/mnt/KE-Ram2]"},
      {"CD-ROM", MakeDrive('e', DriveType::CdRom, "/media/CDROM", "/dev/sr0", "iso9660"),
       "e: [/media/CDROM]"},
      {"removable: letter only",
       MakeDrive('f', DriveType::Removable, "/media/USB", "/dev/sdb1", "vfat"), "f:"},
      {"network: the network name in lower case",
       MakeDrive('x', DriveType::Network, "/mnt/Share", "//Server/Share", "cifs"),
       "x: //server/share"},
      {"network without a name: the mount point",
       MakeDrive('y', DriveType::Network, "/mnt/NFS", "", "nfs"), "y: [/mnt/NFS]"},
      {"a tab and a newline in the mount point",
       MakeDrive('g', DriveType::Fixed, "/mnt/a\tb\nc", "/dev/sdc1", "ext4"),
       "g: [/mnt/a\\011b\\012c]"},
      {"a byte that is not UTF-8 in the mount point",
       MakeDrive('h', DriveType::Fixed, "/mnt/\xE9t\xE9", "/dev/sdc2", "ext4"),
       "h: [/mnt/\\351t\\351]"},
      {"a newline in a network name",
       MakeDrive('z', DriveType::Network, "/mnt/n", "//Host/a\nB", "cifs"), "z: //host/a\\012b"},
  };
  for (const ItemCase& c : cases) {
    EXPECT_EQ(DriveItemText(c.drive), c.text) << c.name;
  }
}

// From the kernel's text to the item: mountinfo writes a tab as \011, which the table decodes;
// the item must show it escaped again, not raw.
TEST(DriveItemText, HostileMountPointFromMountInfo) {
  // The probe gives fixed answers: every directory can take files, the home is /root, no device is
  // removable, and blocks are 512 bytes. FromMountInfo's result then depends only on the text
  // below.
  class Probe final : public SystemProbe {
   public:
    bool CanCreateFiles(const std::string&) const override { return true; }
    std::string HomeDirectory() const override { return "/root"; }
    bool IsRemovableDevice(unsigned, unsigned) const override { return false; }
    unsigned LogicalBlockSize(unsigned, unsigned) const override { return 512; }
  } probe;
  // The second line's mount point carries the escape exactly as the kernel writes it.
  const DriveTable table = DriveTable::FromMountInfo(
      "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
      "2 1 8:3 / /mnt/Tab\\011Here rw - ext4 /dev/sda3 rw\n",
      probe);
  // Find returns null when no drive has the letter. The ASSERT ends the test before the
  // dereference below.
  const Drive* drive = table.Find('d');
  ASSERT_NE(drive, nullptr);
  // The table has decoded \011 into a real tab byte.
  EXPECT_EQ(drive->mountPoint, "/mnt/Tab\tHere");
  // The item text escapes that tab back, so the raw byte never reaches the picker.
  EXPECT_EQ(DriveItemText(*drive), "d: [/mnt/Tab\\011Here]");
}

struct SizeCase {
  std::uint64_t bytes;
  char separator;
  std::string text;
};

// Below 1024 the size is shown as whole bytes. From 1024 up it is divided by 1024 per unit and
// shown with one decimal and the caller's separator. 1048575 bytes is 1023.999 KB, which rounds to
// 1024.0 and so is shown as 1.0 MB: the unit is chosen after rounding. UINT64_MAX is just under 16
// EB and shows as 16.0 EB. 500107862016 / 2^30 is 465.76, shown as 465.8 GB.
TEST(SizeText, BinaryUnitsWithOneDecimal) {
  const std::vector<SizeCase> cases = {
      {0, '.', "0 バイト"},
      {1023, '.', "1023 バイト"},
      {1024, '.', "1.0 KB"},
      {1536, ',', "1,5 KB"},
      {1048575, '.', "1.0 MB"},  // 1023.999 KB rounds up into the next unit
      {500107862016ULL, '.', "465.8 GB"},
      {1099511627776ULL - 1, '.', "1.0 TB"},
      {1099511627776ULL * 3 / 2, '.', "1.5 TB"},
      {UINT64_MAX, '.', "16.0 EB"},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(SizeText(c.bytes, c.separator), c.text) << c.bytes;
  }
}

// The cases fill the facts in the order space, ZFS version, whether a worker fell back, and the
// decimal separator.
struct TipCase {
  const char* name;
  Drive drive;
  DriveFacts facts;
  std::vector<std::string> lines;
};

// Lines splits only at '\n'. "a\nb" gives {"a", "b"}, a text with no newline gives one element,
// and "" gives {""}. A trailing newline would add an empty last line, so the comparison also
// catches a stray final newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each pass takes the text up to the next newline, then moves start just past that newline.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // The tail after the last newline is always added, even when it is empty.
  lines.push_back(text.substr(start));
  return lines;
}

const std::string kRamNote = "※ RAM ドライブです。ディスクではなくメモリの速さを測ります。";
const std::string kNetworkNote = "※ ネットワークドライブです。ネットワークの速さも含めて測ります。";
// The layer note for 9p, virtiofs and both FUSE types. fuseblk and fuse.exfat are each named
// "FUSE" in it.
std::string LayerNote(const std::string& layer) {
  return "※ " + layer + " の層を通るため、ディスクそのものの速さではありません。";
}
// This is the note the cases expect when a worker fell back from O_DIRECT.
const std::string kFallbackNote =
    "※ O_DIRECT が使えなかったため、O_DSYNC で書き込み、転送ごとにその範囲をページキャッシュか"
    "ら捨てて測りました。";

// Lines come in a fixed order: mount point, then the work-file folder when the root differs, then
// the device unless the source is empty, then the file system, then capacity only when sizes are
// known, then the notes. Notes keep their order, RAM before fallback and network before layer. ZFS
// versions compare by number: 2.2.99 is below 2.3 and gets the note, while 10.0 does not, though
// "10.0" sorts before "2.3" as text. A version that cannot be read gets the general note, as
// nullopt does.
TEST(DriveToolTip, LinesAndNotes) {
  // The total comes first: 500107862016 bytes shows as 465.8 GB. The free space, 128849018880
  // bytes, is exactly 120 × 2^30 and shows as 120.0 GB.
  const DriveSpace space{500107862016ULL, 128849018880ULL};
  Drive home = MakeDrive('c', DriveType::Fixed, "/", "/dev/nvme0n1p2", "ext4");
  // A root unlike the mount point is what makes the tip add the work-file line.
  home.root = "/home/user";
  // This one ZFS drive is reused across the version cases, so only the facts differ between them.
  Drive zfs = MakeDrive('d', DriveType::Fixed, "/tank", "tank", "zfs");

  const std::vector<TipCase> cases = {
      {"a local disk with its sizes",
       MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
       {space, {}, false, '.'},
       {"マウントポイント: /", "デバイス: /dev/sda2", "ファイルシステム: ext4",
        "容量: 465.8 GB（空き 120.0 GB）"}},
      {"the sizes follow the decimal separator",
       MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
       {space, {}, false, ','},
       {"マウントポイント: /", "デバイス: /dev/sda2", "ファイルシステム: ext4",
        "容量: 465,8 GB（空き 120,0 GB）"}},
      {"sizes not known (yet): no size line",
       MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
       {},
       {"マウントポイント: /", "デバイス: /dev/sda2", "ファイルシステム: ext4"}},
      {"work files in the home folder, where the mount point is not writable",
       home,
       {},
       {"マウントポイント: /", "作業ファイルの置き場所: /home/user", "デバイス: /dev/nvme0n1p2",
        "ファイルシステム: ext4"}},
      {"RAM drive: measures memory",
       MakeDrive('d', DriveType::Ram, "/mnt/KE-Ram2", "tmpfs", "tmpfs"),
       {DriveSpace{1073741824, 1073741824}, {}, false, '.'},
       {"マウントポイント: /mnt/KE-Ram2", "デバイス: tmpfs", "ファイルシステム: tmpfs",
        "容量: 1.0 GB（空き 1.0 GB）", kRamNote}},
      {"ramfs reports no size: said so, not as a full drive",
       MakeDrive('r', DriveType::Ram, "/mnt/ram", "ramfs", "ramfs"),
       {DriveSpace{0, 0}, {}, false, '.'},
       {"マウントポイント: /mnt/ram", "デバイス: ramfs", "ファイルシステム: ramfs",
        "容量: このファイルシステムは容量を報告しません", kRamNote}},
      {"network drive: the network too",
       MakeDrive('x', DriveType::Network, "/mnt/share", "//server/Share", "cifs"),
       {},
       {"マウントポイント: /mnt/share", "デバイス: //server/Share", "ファイルシステム: cifs",
        kNetworkNote}},
      {"9p: both a network and a layer",
       MakeDrive('y', DriveType::Network, "/mnt/host", "hostshare", "9p"),
       {},
       {"マウントポイント: /mnt/host", "デバイス: hostshare", "ファイルシステム: 9p", kNetworkNote,
        LayerNote("9p")}},
      {"FUSE with a device",
       MakeDrive('e', DriveType::Removable, "/media/stick", "/dev/sdb1", "fuseblk"),
       {},
       {"マウントポイント: /media/stick", "デバイス: /dev/sdb1", "ファイルシステム: fuseblk",
        LayerNote("FUSE")}},
      {"a named FUSE type",
       MakeDrive('e', DriveType::Fixed, "/mnt/ex", "/dev/loop3", "fuse.exfat"),
       {},
       {"マウントポイント: /mnt/ex", "デバイス: /dev/loop3", "ファイルシステム: fuse.exfat",
        LayerNote("FUSE")}},
      {"overlay",
       MakeDrive('c', DriveType::Fixed, "/", "overlay", "overlay"),
       {space, {}, false, '.'},
       {"マウントポイント: /", "デバイス: overlay", "ファイルシステム: overlay",
        "容量: 465.8 GB（空き 120.0 GB）", "※ overlay です。上の層のファイルシステムの速さを測ります。"}},
      {"virtiofs",
       MakeDrive('f', DriveType::Fixed, "/mnt/shared", "myfs", "virtiofs"),
       {},
       {"マウントポイント: /mnt/shared", "デバイス: myfs", "ファイルシステム: virtiofs",
        LayerNote("virtiofs")}},
      {"ZFS before 2.3 caches",
       zfs,
       {{}, "2.1.11-1", false, '.'},
       {"マウントポイント: /tank", "デバイス: tank", "ファイルシステム: zfs",
        "※ ZFS 2.1.11-1 は O_DIRECT の読み書きも自身のキャッシュ (ARC) で受けるため、メモリの速さ"
        "が混じります。"}},
      {"ZFS 2.2.99 still caches",
       zfs,
       {{}, "2.2.99", false, '.'},
       {"マウントポイント: /tank", "デバイス: tank", "ファイルシステム: zfs",
        "※ ZFS 2.2.99 は O_DIRECT の読み書きも自身のキャッシュ (ARC) で受けるため、メモリの速さが"
        "混じります。"}},
      {"ZFS 0.8 caches",
       zfs,
       {{}, "0.8.6-1", false, '.'},
       {"マウントポイント: /tank", "デバイス: tank", "ファイルシステム: zfs",
        "※ ZFS 0.8.6-1 は O_DIRECT の読み書きも自身のキャッシュ (ARC) で受けるため、メモリの速さ"
        "が混じります。"}},
      {"ZFS 2.3 passes O_DIRECT through: no note",
       zfs,
       {{}, "2.3.0-1", false, '.'},
       {"マウントポイント: /tank", "デバイス: tank", "ファイルシステム: zfs"}},
      {"ZFS 10.0: no note",
       zfs,
       {{}, "10.0", false, '.'},
       {"マウントポイント: /tank", "デバイス: tank", "ファイルシステム: zfs"}},
      {"ZFS of unknown version",
       zfs,
       {{}, std::nullopt, false, '.'},
       {"マウントポイント: /tank", "デバイス: tank", "ファイルシステム: zfs",
        "※ ZFS の版が分かりません。2.3 より前の版は O_DIRECT の読み書きも自身のキャッシュ (ARC) "
        "で受けるため、メモリの速さが混じります。"}},
      {"ZFS version that cannot be read as one",
       zfs,
       {{}, "unknown", false, '.'},
       {"マウントポイント: /tank", "デバイス: tank", "ファイルシステム: zfs",
        "※ ZFS の版が分かりません。2.3 より前の版は O_DIRECT の読み書きも自身のキャッシュ (ARC) "
        "で受けるため、メモリの速さが混じります。"}},
      {"a worker fell back from O_DIRECT",
       MakeDrive('c', DriveType::Fixed, "/", "/dev/sda2", "ext4"),
       {{}, {}, true, '.'},
       {"マウントポイント: /", "デバイス: /dev/sda2", "ファイルシステム: ext4", kFallbackNote}},
      {"RAM with a fallback: both notes",
       MakeDrive('d', DriveType::Ram, "/dev/shm", "tmpfs", "tmpfs"),
       {{}, {}, true, '.'},
       {"マウントポイント: /dev/shm", "デバイス: tmpfs", "ファイルシステム: tmpfs", kRamNote,
        kFallbackNote}},
      {"hostile names stay on their lines",
       MakeDrive('g', DriveType::Fixed, "/mnt/a\nb", "/dev/\xFF", "ext4"),
       {},
       {"マウントポイント: /mnt/a\\012b", "デバイス: /dev/\\377", "ファイルシステム: ext4"}},
      {"no source: no device line",
       MakeDrive('y', DriveType::Network, "/mnt/nfs", "", "nfs"),
       {},
       {"マウントポイント: /mnt/nfs", "ファイルシステム: nfs", kNetworkNote}},
  };
  // Comparing line vectors shows which line differs rather than one long string.
  for (const TipCase& c : cases) {
    EXPECT_EQ(Lines(DriveToolTip(c.drive, c.facts)), c.lines) << c.name;
  }
}

}  // namespace
