/*
 * Turns an error code from the file layer into a short reason a person can act on, in Japanese or
 * English. A single switch maps each known code to a pair of wordings, and the pair goes through
 * Pick; any code the switch does not know still yields a reason that carries its number.
 */
#include "wording/open_failure.h"

#include "system/file_io.h"

namespace wording {

std::string OpenFailureReason(std::uint32_t error, Language language) {
  // Captures the language once, so each case names only its two wordings.
  const auto say = [language](std::string_view japanese, std::string_view english) {
    return Pick(language, japanese, english);
  };
  switch (error) {
    case sys::ERROR_SHARING_VIOLATION: return say("他のプログラムが使用中", "in use by another program");
    case sys::ERROR_ACCESS_DENIED:
      return say("書き込む権限がないか、他のユーザーのファイルか別名のあるファイルです",
                 "no permission to write, or the file is another user's or has another name");
    case sys::ERROR_FILE_NOT_FOUND:
    // Both not-found codes share one wording, the drive being gone, since the file and the path to
    // it are reported alike.
    case sys::ERROR_PATH_NOT_FOUND:
      return say("ドライブが見つかりません。取り外されたか、マウントが外れています",
                 "the drive is not there: removed, or unmounted");
    case sys::ERROR_WRITE_PROTECT: return say("書き込み禁止のドライブです", "a write-protected drive");
    case sys::ERROR_DISK_FULL: return say("ドライブに空きがありません", "no free space on the drive");
    case sys::ERROR_TOO_MANY_OPEN_FILES:
      return say("開いているファイルが多すぎます", "too many open files");
    case sys::ERROR_NOT_ENOUGH_MEMORY: return say("メモリが足りません", "not enough memory");
    case sys::ERROR_CANT_RESOLVE_FILENAME:
      return say("作業ファイルの名前がシンボリックリンクです", "the work file's name is a symbolic link");
    // A code with no case of its own is given by number, e.g. 1234 gives "エラー 1234" or "error
    // 1234".
    default: return say("エラー ", "error ") + std::to_string(error);
  }
}

}  // namespace wording
