#include "wording/system_failure.h"

#include <cerrno>

namespace wording {

std::string SystemFailureText(int errnoValue) {
  switch (errnoValue) {
    case EAGAIN:
      // What the thread library says when the system refuses a thread (a process or memory
      // limit): the one system error that reaches the error box.
      return "スレッドを作れませんでした（システムのスレッド数の上限です）";
    case ENOMEM:
      return OutOfMemoryText();
    default:
      return "システムの呼び出しが失敗しました（エラー番号 " + std::to_string(errnoValue) + "）";
  }
}

std::string OutOfMemoryText() { return "メモリが足りません"; }

std::string UnknownFailureText() { return "不明なエラーが起きました"; }

}  // namespace wording
