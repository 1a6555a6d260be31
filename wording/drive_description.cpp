#include "wording/drive_description.h"

#include <array>
#include <cctype>

#include "wording/display_path.h"

namespace wording {
namespace {

using platform::Drive;
using platform::DriveType;
using platform::IsFuseFsType;

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The layer between the worker and the disk, for file systems that add one; empty for none.
std::string_view LayerOf(std::string_view fsType) {
  if (IsFuseFsType(fsType)) return "FUSE";
  if (fsType == "overlay") return "overlay";
  if (fsType == "9p") return "9p";
  if (fsType == "virtiofs") return "virtiofs";
  return {};
}

// Reads a decimal number at the start of `text` and moves past it; false when there is none.
bool TakeNumber(std::string_view& text, unsigned* value) {
  std::size_t digits = 0;
  unsigned number = 0;
  while (digits < text.size() && digits < 6 &&
         std::isdigit(static_cast<unsigned char>(text[digits]))) {
    number = number * 10 + static_cast<unsigned>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  text.remove_prefix(digits);
  *value = number;
  return true;
}

// Does this ZFS version serve O_DIRECT from its own cache (versions before 2.3)? nullopt when the
// version cannot be read.
std::optional<bool> ZfsCachesDirectIo(std::string_view version) {
  unsigned major = 0;
  unsigned minor = 0;
  if (!TakeNumber(version, &major) || version.empty() || version.front() != '.') {
    return std::nullopt;
  }
  version.remove_prefix(1);
  if (!TakeNumber(version, &minor)) return std::nullopt;
  return major < 2 || (major == 2 && minor < 3);
}

const std::string kNote = "※ ";

}  // namespace

std::string DriveItemText(const Drive& drive) {
  const std::string letter = std::string(1, drive.letter) + ':';
  if (drive.type == DriveType::Removable) return letter;
  if (drive.type == DriveType::Network && !drive.source.empty()) {
    return letter + ' ' + DisplayPath(AsciiLower(drive.source));
  }
  return letter + " [" + DisplayPath(drive.mountPoint) + ']';
}

std::string SizeText(std::uint64_t bytes, char decimalSeparator) {
  static constexpr std::array<std::string_view, 6> kUnits = {"KB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1024) return std::to_string(bytes) + " バイト";
  std::size_t unit = 0;
  while (unit + 1 < kUnits.size() && bytes >= (std::uint64_t{1024} << (10 * (unit + 1)))) ++unit;
  for (;; ++unit) {
    const std::uint64_t size = std::uint64_t{1024} << (10 * unit);
    std::uint64_t whole = bytes / size;
    // The remainder is below 2^60, so ten times it still fits.
    std::uint64_t tenths = ((bytes % size) * 10 + size / 2) / size;
    if (tenths == 10) {
      ++whole;
      tenths = 0;
    }
    // 1023.96 GB rounds to 1024.0 GB: say 1.0 TB instead.
    if (whole >= 1024 && unit + 1 < kUnits.size()) continue;
    return std::to_string(whole) + decimalSeparator + std::to_string(tenths) + ' ' +
           std::string(kUnits[unit]);
  }
}

std::string DriveToolTip(const Drive& drive, const DriveFacts& facts) {
  std::string text = "マウントポイント: " + DisplayPath(drive.mountPoint);
  if (drive.root != drive.mountPoint) {
    text += "\n作業ファイルの置き場所: " + DisplayPath(drive.root);
  }
  if (!drive.source.empty()) text += "\nデバイス: " + DisplayPath(drive.source);
  if (!drive.fsType.empty()) text += "\nファイルシステム: " + DisplayPath(drive.fsType);
  if (facts.space && facts.space->totalBytes == 0) {
    // ramfs, for one, grows into memory as it is filled and reports no size at all.
    text += "\n容量: このファイルシステムは容量を報告しません";
  } else if (facts.space) {
    text += "\n容量: " + SizeText(facts.space->totalBytes, facts.decimalSeparator) + "（空き " +
            SizeText(facts.space->freeBytes, facts.decimalSeparator) + "）";
  }

  if (drive.type == DriveType::Ram) {
    text += '\n' + kNote + "RAM ドライブです。ディスクではなくメモリの速さを測ります。";
  }
  if (drive.type == DriveType::Network) {
    text += '\n' + kNote + "ネットワークドライブです。ネットワークの速さも含めて測ります。";
  }
  if (drive.fsType == "overlay") {
    // Its files are written and read in the upper layer's file system, at that one's speed.
    text += '\n' + kNote + "overlay です。上の層のファイルシステムの速さを測ります。";
  } else if (const std::string_view layer = LayerOf(drive.fsType); !layer.empty()) {
    text += '\n' + kNote + std::string(layer) +
            " の層を通るため、ディスクそのものの速さではありません。";
  }
  if (drive.fsType == "zfs") {
    const std::optional<bool> caches =
        facts.zfsVersion ? ZfsCachesDirectIo(*facts.zfsVersion) : std::nullopt;
    if (!caches) {
      text += '\n' + kNote +
              "ZFS の版が分かりません。2.3 より前の版は O_DIRECT の読み書きも自身のキャッシュ "
              "(ARC) で受けるため、メモリの速さが混じります。";
    } else if (*caches) {
      text += '\n' + kNote + "ZFS " + DisplayPath(*facts.zfsVersion) +
              " は O_DIRECT の読み書きも自身のキャッシュ (ARC) で受けるため、メモリの速さが混じり"
              "ます。";
    }
  }
  if (facts.cacheDropFallback) {
    text += '\n' + kNote +
            "O_DIRECT が使えなかったため、O_DSYNC で書き込み、転送ごとにその範囲をページキャッ"
            "シュから捨てて測りました。";
  }
  return text;
}

}  // namespace wording
