/*
 * Turns arbitrary path bytes into visible UTF-8 and back. DisplayPath decodes one UTF-8 sequence
 * at a time: it keeps a printable character and writes every byte of an ill-formed or invisible
 * one as a backslash and three octal digits. PathFromDisplay turns each such escape back into its
 * byte.
 */
#include "wording/display_path.h"

#include <cstddef>

#include "system/utf8.h"

namespace wording {
namespace {

// High digit first: byte 0x0A gives "\012", and 0xFF gives "\377".
void AppendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + ((byte >> 6) & 7));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// Characters that draw nothing, that reorder or break the text around them, or that look like
// the escape character: Japanese fonts draw the backslash as a yen sign.
bool NeedsEscape(char32_t c) {
  return c == '\\' || c == 0xA5 || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xAD ||
         c == 0x034F || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

}  // namespace

std::string DisplayPath(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = sys::Utf8SequenceLength(bytes, &codePoint);
    // A length of 0 is treated as "no well-formed sequence here". Only that first byte is escaped
    // and decoding starts again at the next byte, so a valid character after a stray byte still
    // shows as itself.
    if (length == 0) {
      AppendOctal(out, static_cast<unsigned char>(bytes.front()));
      bytes.remove_prefix(1);
      continue;
    }
    const std::string_view character = bytes.substr(0, length);
    if (NeedsEscape(codePoint)) {
      // Every byte of the character is escaped: U+200B becomes three escapes, which
      // PathFromDisplay turns back into the same three bytes.
      for (const char byte : character) AppendOctal(out, static_cast<unsigned char>(byte));
    } else {
      out += character;
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace wording

namespace wording {

std::string PathFromDisplay(std::string_view shown) {
  std::string bytes;
  bytes.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // An escape needs the backslash and three more characters; a backslash nearer the end is
    // copied as it is.
    if (shown[i] == '\\' && shown.size() - i >= 4) {
      const auto octal = [&](std::size_t k) { return shown[i + k] >= '0' && shown[i + k] <= '7'; };
      // A first digit of at most '3' caps the value at \377 (255), so it fits one byte; "\400"
      // stays literal text.
      if (octal(1) && octal(2) && octal(3) && shown[i + 1] <= '3') {
        // "\134" gives 1·64 + 3·8 + 4 = 92, the backslash byte.
        bytes += static_cast<char>((shown[i + 1] - '0') * 64 + (shown[i + 2] - '0') * 8 +
                                   (shown[i + 3] - '0'));
        i += 3;
        continue;
      }
    }
    // Any other character, a lone backslash included, stands for itself.
    bytes += shown[i];
  }
  return bytes;
}

}  // namespace wording
