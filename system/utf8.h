// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past
// U+10FFFF. Paths, drive names and records come to us as bytes that need not be UTF-8 at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sys {

// U+FFFD, what stands for bytes that are not UTF-8.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4), or 0 when `text`
// is empty or does not start with one. Its code point goes to `codePoint` when given.
std::size_t Utf8SequenceLength(std::string_view text, char32_t* codePoint = nullptr);

// Whether `text` is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view text);

// Appends the character at the start of `text` (not empty) to `out`, or U+FFFD for a first byte
// that does not start well-formed UTF-8; returns the bytes of `text` it stood for.
std::size_t AppendValidUtf8Character(std::string& out, std::string_view text);

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace sys
