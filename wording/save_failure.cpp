/*
 * Returns the fixed Japanese messages and caption shown when saving a file the user chose fails.
 */
#include "wording/save_failure.h"

namespace wording {

std::string SaveOpenFailedText() { return "ファイルのオープンに失敗しました。"; }

std::string SaveWriteFailedText() { return "ファイルの書き込みに失敗しました。"; }

std::string SaveErrorCaption() { return "エラー"; }

}  // namespace wording
