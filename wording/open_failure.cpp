#include "wording/open_failure.h"

#include "system/file_io.h"

namespace wording {

std::string OpenFailureReason(std::uint32_t error) {
  switch (error) {
    case platform::ERROR_SHARING_VIOLATION: return "他のプログラムが使用中";
    case platform::ERROR_ACCESS_DENIED:
      return "書き込む権限がないか、他のユーザーのファイルか別名のあるファイルです";
    case platform::ERROR_FILE_NOT_FOUND:
    case platform::ERROR_PATH_NOT_FOUND:
      return "ドライブが見つかりません。取り外されたか、マウントが外れています";
    case platform::ERROR_WRITE_PROTECT: return "書き込み禁止のドライブです";
    case platform::ERROR_DISK_FULL: return "ドライブに空きがありません";
    case platform::ERROR_TOO_MANY_OPEN_FILES: return "開いているファイルが多すぎます";
    case platform::ERROR_NOT_ENOUGH_MEMORY: return "メモリが足りません";
    case platform::ERROR_CANT_RESOLVE_FILENAME: return "作業ファイルの名前がシンボリックリンクです";
    default: return "エラー " + std::to_string(error);
  }
}

}  // namespace wording
