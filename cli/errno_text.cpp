/*
 * Turns an errno value into a short reason in Japanese or English. The common codes are worded by
 * hand, and every other code is given as its number and strerror's text.
 */
#include "cli/errno_text.h"

#include <cerrno>
#include <cstring>

namespace cli {

std::string ErrnoText(int error, wording::Language language) {
  const auto say = [language](const char* japanese, const char* english) {
    return wording::Pick(language, japanese, english);
  };
  switch (error) {
    case ENOENT: return say("ファイルかフォルダーがありません", "no such file or folder");
    case EACCES:
    // EACCES falls through to EPERM's case, so both give the same wording.
    case EPERM: return say("アクセスが許可されていません", "permission denied");
    case ENOTDIR: return say("途中にフォルダーでないものがあります", "a part of the path is no folder");
    case EISDIR: return say("フォルダーです", "a folder");
    case ELOOP: return say("シンボリックリンクは使いません", "a symbolic link, which is not followed");
    case EROFS: return say("読み取り専用のファイルシステムです", "a read-only file system");
    case ENOSPC: return say("空き容量がありません", "no space left");
    case EDQUOT: return say("容量の割り当てを超えました", "the disk quota is used up");
    case EIO: return say("入出力エラーです", "an input/output error");
    case EINVAL: return say("通常のファイルではありません", "not a regular file");
    case EPIPE: return say("読み手がいなくなりました", "its reader has gone");
    case ENAMETOOLONG: return say("名前が長すぎます", "the name is too long");
    case ENOLCK: return say("ファイルをロックできません", "the file cannot be locked");
    case ETIMEDOUT: return say("ドライブが応答しません", "the drive does not answer");
    case EFBIG: return say("ファイルが大きすぎます", "the file is too large");
    default:
      // Codes without a case of their own come out as the word for error, the number and
      // strerror's text in parentheses. Only the first word follows the language; strerror's text
      // is the system's own.
      return say("エラー ", "error ") + std::to_string(error) + " (" + std::strerror(error) + ")";
  }
}

}  // namespace cli
