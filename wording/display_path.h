// The visible form of a path's bytes, for showing a mount point or a device name to a person.
//
// A Linux path is any bytes but '\0' and may hold tabs, newlines, bytes that are not UTF-8 and
// characters that draw nothing. Shown raw, two different mounts can look alike, and a newline can
// split one item into what looks like two. Here every byte that would not show as itself is
// written as a backslash and three octal digits, as /proc/self/mountinfo writes a tab ("\011"):
// - ASCII control characters (0x00-0x1F, 0x7F);
// - the backslash itself ("\134"), so that an escape can always be told from a name, and the
//   yen sign, which is how Japanese fonts draw the backslash;
// - each byte of a sequence that is not well-formed UTF-8 (stray continuation bytes, overlong
//   forms, surrogates, code points past U+10FFFF, cut-off sequences);
// - each byte of a character that draws nothing or turns the text around: C1 controls, the
//   soft hyphen, zero-width and direction marks, line and paragraph separators, direction
//   embeddings, overrides and isolates, word joiners and invisible operators, the byte order
//   mark, interlinear annotation marks.
// Everything else, spaces and non-ASCII letters included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace wording {

// The visible form of `bytes`, in UTF-8.
std::string DisplayPath(std::string_view bytes);

// The bytes whose visible form `shown` is: each backslash and three octal digits (up to \377)
// is that byte, everything else stands for itself. PathFromDisplay(DisplayPath(b)) == b for all b.
std::string PathFromDisplay(std::string_view shown);

}  // namespace wording
