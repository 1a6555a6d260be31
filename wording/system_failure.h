// What the error box says of a failure the system reported in words of its own (a thread or memory
// it would not give): in Japanese, as every text a person reads, never the library's English.
#pragma once

#include <string>

namespace wording {

// For a std::system_error of `errnoValue`: "スレッドを作れませんでした（システムのスレッド数の上限です）"
// for EAGAIN, "メモリが足りません" for ENOMEM, else the error's number.
std::string SystemFailureText(int errnoValue);
std::string OutOfMemoryText();      // "メモリが足りません"
std::string UnknownFailureText();   // "不明なエラーが起きました"

}  // namespace wording
