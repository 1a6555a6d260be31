/*
 * Produces the drive picker's texts: a drive's one-line item, its multi-line tooltip, and the
 * trust-note sentences and size figures the tooltip uses. Mount points, sources, file system types
 * and ZFS versions pass through DisplayPath before they are joined in. TrustNoteText gives
 * Japanese by default and passes English to its own function; DriveToolTip calls it with the
 * default language. SizeText rounds to one decimal in binary units and moves up a unit when
 * rounding reaches 1024.
 */
#include "wording/drive_description.h"

#include <array>

#include "wording/display_path.h"

namespace wording {
namespace {

using drives::Drive;
using drives::DriveType;

// Only A–Z are lowered. Bytes of 0x80 and above are left alone, so multi-byte UTF-8 and non-UTF-8
// bytes reach DisplayPath unchanged.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Mark that opens each trust-note line in the tooltip.
const std::string kNote = "※ ";

}  // namespace

namespace {

// The English sentences. A value outside the listed cases falls through to the empty string at the
// end.
std::string EnglishTrustNoteText(drives::TrustNote note, std::string_view zfsVersion) {
  using drives::TrustNote;
  switch (note) {
    case TrustNote::Ram:
      return "A RAM drive: it measures the memory's speed, not a disk's.";
    case TrustNote::Network:
      return "A network drive: the network's speed is part of what it measures.";
    case TrustNote::Overlay:
      return "An overlay: it measures the upper layer's file system.";
    case TrustNote::Fuse:
    case TrustNote::NineP:
    case TrustNote::VirtioFs: {
      // FUSE, 9p and virtiofs share one sentence; only the layer's name differs.
      const std::string_view layer = note == TrustNote::Fuse    ? "FUSE"
                                     : note == TrustNote::NineP ? "9p"
                                                                : "virtiofs";
      return "Its transfers pass through " + std::string(layer) +
             ": not the disk's own speed.";
    }
    case TrustNote::ZfsVersionUnknown:
      return "ZFS of an unknown version: before 2.3, ZFS takes O_DIRECT transfers in its own cache "
             "(ARC) too, and the memory's speed mixes in.";
    case TrustNote::ZfsCache:
      // With no version, the sentence speaks of ZFS before 2.3. Otherwise it names the version in
      // its visible form.
      return (zfsVersion.empty() ? std::string("ZFS before 2.3")
                                 : "ZFS " + DisplayPath(zfsVersion)) +
             " takes O_DIRECT transfers in its own cache (ARC) too, and the memory's speed mixes "
             "in.";
    case TrustNote::WriteThrough:
      return "O_DIRECT could not be used: written with O_DSYNC, each transfer's range dropped from "
             "the page cache.";
  }
  return {};
}

}  // namespace

std::string TrustNoteText(drives::TrustNote note, std::string_view zfsVersion,
                          Language language) {
  using drives::TrustNote;
  // English is handed off at once; the switch below holds the Japanese sentences.
  if (language == Language::English) return EnglishTrustNoteText(note, zfsVersion);
  switch (note) {
    case TrustNote::Ram:
      return "RAM ドライブです。ディスクではなくメモリの速さを測ります。";
    case TrustNote::Network:
      return "ネットワークドライブです。ネットワークの速さも含めて測ります。";
    case TrustNote::Overlay:
      // Its files are written and read in the upper layer's file system, at that one's speed.
      return "overlay です。上の層のファイルシステムの速さを測ります。";
    case TrustNote::Fuse:
    case TrustNote::NineP:
    case TrustNote::VirtioFs: {
      const std::string_view layer = note == TrustNote::Fuse    ? "FUSE"
                                     : note == TrustNote::NineP ? "9p"
                                                                : "virtiofs";
      return std::string(layer) + " の層を通るため、ディスクそのものの速さではありません。";
    }
    case TrustNote::ZfsVersionUnknown:
      return "ZFS の版が分かりません。2.3 より前の版は O_DIRECT の読み書きも自身のキャッシュ "
             "(ARC) で受けるため、メモリの速さが混じります。";
    case TrustNote::ZfsCache:
      return (zfsVersion.empty() ? std::string("2.3 より前の ZFS")
                                 : "ZFS " + DisplayPath(zfsVersion)) +
             " は O_DIRECT の読み書きも自身のキャッシュ (ARC) で受けるため、メモリの速さが混じり"
             "ます。";
    case TrustNote::WriteThrough:
      return "O_DIRECT が使えなかったため、O_DSYNC で書き込み、転送ごとにその範囲をページキャッ"
             "シュから捨てて測りました。";
  }
  return {};
}

std::string DriveItemText(const Drive& drive) {
  // The drive letter and a colon, e.g. 'c' gives "c:".
  const std::string letter = std::string(1, drive.letter) + ':';
  // A removable drive shows only its letter.
  if (drive.type == DriveType::Removable) return letter;
  // A network drive with a source shows the source lowered, then escaped. A network drive with no
  // source falls through to the bracketed mount point.
  if (drive.type == DriveType::Network && !drive.source.empty()) {
    return letter + ' ' + DisplayPath(AsciiLower(drive.source));
  }
  return letter + " [" + DisplayPath(drive.mountPoint) + ']';
}

std::string SizeText(std::uint64_t bytes, char decimalSeparator,
                     const std::array<std::string_view, 6>& units, std::string_view bytesWord) {
  // Under 1 KB the exact count is shown with the word for bytes: 512 gives "512 バイト".
  if (bytes < 1024) return std::to_string(bytes) + ' ' + std::string(bytesWord);
  // Index k stands for 2^(10(k+1)) bytes. The loop below picks the largest unit the count reaches,
  // stopping at the last one given.
  std::size_t unit = 0;
  while (unit + 1 < units.size() && bytes >= (std::uint64_t{1024} << (10 * (unit + 1)))) ++unit;
  // A unit is tried again one step up when rounding pushes it to 1024. The last unit never
  // continues, so the loop always returns.
  for (;; ++unit) {
    // Tenths are rounded half up: 1536 bytes gives whole 1 and tenths (5120 + 512) / 1024 = 5, so
    // "1.5 KB".
    const std::uint64_t size = std::uint64_t{1024} << (10 * unit);
    std::uint64_t whole = bytes / size;
    // The remainder is below 2^60, so ten times it still fits.
    std::uint64_t tenths = ((bytes % size) * 10 + size / 2) / size;
    // 2047 bytes rounds its remainder to 10 tenths, so the text carries to "2.0 KB" rather than
    // "1.10 KB".
    if (tenths == 10) {
      ++whole;
      tenths = 0;
    }
    // 1023.96 GB rounds to 1024.0 GB: say 1.0 TB instead.
    if (whole >= 1024 && unit + 1 < units.size()) continue;
    return std::to_string(whole) + decimalSeparator + std::to_string(tenths) + ' ' +
           std::string(units[unit]);
  }
}

std::string SizeText(std::uint64_t bytes, char decimalSeparator) {
  // The default units, with the Japanese word for bytes below 1 KB.
  return SizeText(bytes, decimalSeparator, {"KB", "MB", "GB", "TB", "PB", "EB"}, "バイト");
}

std::string DriveToolTip(const Drive& drive, const DriveFacts& facts) {
  std::string text = "マウントポイント: " + DisplayPath(drive.mountPoint);
  // The work-file folder gets a line only when it is not the mount point itself.
  if (drive.root != drive.mountPoint) {
    text += "\n作業ファイルの置き場所: " + DisplayPath(drive.root);
  }
  if (!drive.source.empty()) text += "\nデバイス: " + DisplayPath(drive.source);
  if (!drive.fsType.empty()) text += "\nファイルシステム: " + DisplayPath(drive.fsType);
  // With no space figures at all, there is no size line.
  if (facts.space && facts.space->totalBytes == 0) {
    // ramfs, for one, grows into memory as it is filled and reports no size at all.
    text += "\n容量: このファイルシステムは容量を報告しません";
  } else if (facts.space) {
    text += "\n容量: " + SizeText(facts.space->totalBytes, facts.decimalSeparator) + "（空き " +
            SizeText(facts.space->freeBytes, facts.decimalSeparator) + "）";
  }

  // One "※" line per note. An unknown ZFS version is passed as empty, so a ZfsCache note speaks of
  // "before 2.3".
  for (const drives::TrustNote note :
       drives::TrustNotesOf(drive, facts.zfsVersion, facts.cacheDropFallback)) {
    text += '\n' + kNote + TrustNoteText(note, facts.zfsVersion.value_or(""));
  }
  return text;
}

}  // namespace wording
