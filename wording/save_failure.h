// Why a file the user chose was not saved, as every window's save says it: the file could not be
// opened, or not written (its drive not answering in time included).
#pragma once

#include <string>

namespace wording {

std::string SaveOpenFailedText();   // "ファイルのオープンに失敗しました。"
std::string SaveWriteFailedText();  // "ファイルの書き込みに失敗しました。"
std::string SaveErrorCaption();     // "エラー"

}  // namespace wording
