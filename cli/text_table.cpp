/*
 * Measures UTF-8 text in terminal columns and shapes it. It cuts text to a width with an ellipsis,
 * wraps paragraphs at spaces or beside wide characters, and lays out tables. TextTable builds a
 * TableLayout from its headers and cells, and Fit narrows the cuttable columns to a width. Line
 * then cuts and pads each cell to its column. Widths come from wcwidth, so they depend on the
 * LC_CTYPE that TakeLocaleWidths sets.
 */
#include "cli/text_table.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>

namespace cli {
namespace {

constexpr std::string_view kCutMark = "…";

// The next character of `text` from `at`: its code point (none for a byte that is no UTF-8) and
// its length in bytes.
struct Character {
  // The defaults describe an invalid one-byte character, so a bad byte is skipped alone and the
  // scan moves on.
  char32_t code = 0;
  bool valid = false;
  std::size_t length = 1;
};

Character NextCharacter(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {byte, true, 1};
  // The lead byte gives the length: 0xC0 and up two, 0xE0 and up three, 0xF0 and up four; a
  // continuation byte (0x80 to 0xBF) gives 0.
  const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
  // A stray continuation byte, a lead above 0xF4, or a sequence running past the end yields the
  // invalid default.
  if (length == 0 || at + length > text.size() || byte > 0xF4) return {};
  // The mask keeps the lead's payload bits. For "é" (C3 A9), 0xC3 & 0x1F = 3, then (3 << 6) | 0x29
  // = 0xE9.
  char32_t code = byte & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, true, length};
}

std::size_t CharacterWidth(const Character& character) {
  if (!character.valid) return 1;
  // Control characters take no column, and invalid bytes take one.
  if (character.code < 0x20 || character.code == 0x7F) return 0;
  const int width = ::wcwidth(static_cast<wchar_t>(character.code));
  // A character the locale does not know (one newer than its tables) still takes a column.
  return width < 0 ? 1 : static_cast<std::size_t>(width);
}

}  // namespace

void TakeLocaleWidths() {
  // Takes the user's locale, switching to C.UTF-8 when its codeset is not UTF-8, since every width
  // here is measured on UTF-8.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Character character = NextCharacter(text, at);
    width += CharacterWidth(character);
    at += character.length;
  }
  return width;
}

std::string CutToWidth(std::string_view text, std::size_t columns) {
  if (DisplayWidth(text) <= columns) return std::string(text);
  // With no columns even the mark cannot fit, so the result is empty.
  if (columns == 0) return {};
  // room keeps space for the mark. At 5 columns with a one-column mark, "abcdefg" keeps "abcd" and
  // becomes "abcd…"; "ab  cdef" keeps "ab  ", loses its spaces, and becomes "ab…".
  const std::size_t room = columns - DisplayWidth(kCutMark);
  std::size_t width = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Character character = NextCharacter(text, at);
    const std::size_t next = width + CharacterWidth(character);
    // A wide character that would cross room is dropped whole, so the result may be a column short
    // of columns.
    if (next > room) break;
    width = next;
    at += character.length;
  }
  std::string cut(text.substr(0, at));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + std::string(kCutMark);
}

namespace {

// Characters a line does not begin with: closing punctuation.
bool ClosesText(char32_t code) {
  switch (code) {
    case U'.': case U',': case U')': case U';': case U':': case U'!': case U'?':
    case U'。': case U'、': case U'）': case U'」': case U'』': case U'・': case U'ー':
      return true;
    default:
      return false;
  }
}

// One paragraph (no LF) in lines of at most `columns` columns.
void WrapParagraph(std::string_view text, std::size_t columns, std::string& out) {
  // The line being filled, and where it may be broken: after a space (which is dropped), or
  // between two characters where either is a wide one (Japanese has no spaces).
  std::string line;
  std::size_t width = 0;
  std::vector<std::size_t> breaks;  // byte positions in `line` where the next line may begin
  bool lastWide = false;
  // flush ends the line at byte at. The head loses trailing spaces, and the rest loses leading
  // spaces and starts the next line, with its width recounted and no break points.
  const auto flush = [&](std::size_t at) {
    std::string head = line.substr(0, at);
    while (!head.empty() && head.back() == ' ') head.pop_back();
    out += head + '\n';
    std::string rest = line.substr(at);
    while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
    line = rest;
    width = DisplayWidth(line);
    breaks.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    const Character character = NextCharacter(text, at);
    const std::string_view bytes = text.substr(at, character.length);
    at += character.length;
    const std::size_t w = CharacterWidth(character);
    const bool wide = w >= 2;
    // A space that would not fit ends the line: spaces at a line's end are dropped anyway.
    if (character.valid && character.code == U' ' && width + w > columns) {
      flush(line.size());
      lastWide = false;
      continue;
    }
    // A break point goes before a wide character and after one, but never before closing
    // punctuation, so 。 stays on the line with the text it closes.
    if ((wide || lastWide) && !line.empty() && !(character.valid && ClosesText(character.code))) {
      breaks.push_back(line.size());
    }
    // On overflow the line breaks at the last break point, carrying the tail along. With none, it
    // breaks just before this character, so a word longer than columns is split. At 4 columns,
    // "日本語" gives "日本", then "語".
    if (width + w > columns && !line.empty()) {
      if (breaks.empty()) {
        flush(line.size());
      } else {
        flush(breaks.back());
      }
    }
    line += bytes;
    width += w;
    lastWide = wide;
    // A break point right after a space; flush then drops that space from the head's end.
    if (character.valid && character.code == U' ') breaks.push_back(line.size());
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!line.empty()) out += line + '\n';
}

}  // namespace

std::string WrapToWidth(std::string_view text, std::size_t columns) {
  std::string out;
  // At one column, a character wider than the line still goes onto an empty line, so each
  // character gets its own line at worst.
  if (columns == 0) columns = 1;
  // Every LF-separated paragraph is wrapped on its own, and an empty one (as between two LFs or
  // after a final LF) adds no line.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = text.find('\n', start);
    WrapParagraph(text.substr(start, end == std::string_view::npos ? end : end - start), columns, out);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

TableLayout::TableLayout(std::vector<Column> columns)
    : columns_(std::move(columns)), widths_(columns_.size(), 0) {
  // Widths start at the headers' widths, so a column is never narrower than its header until Fit
  // cuts it.
  for (std::size_t i = 0; i < columns_.size(); ++i) widths_[i] = DisplayWidth(columns_[i].header);
}

void TableLayout::Measure(const std::vector<std::string>& cells) {
  // Cells past the last column are ignored, and a shorter row leaves the remaining widths as they
  // were.
  for (std::size_t i = 0; i < std::min(widths_.size(), cells.size()); ++i) {
    widths_[i] = std::max(widths_[i], DisplayWidth(cells[i]));
  }
}

std::size_t TableLayout::Width() const {
  // Two spaces separate neighbouring columns: widths 5, 3 and 4 give 12 + 2 × 2 = 16.
  std::size_t total = widths_.empty() ? 0 : 2 * (widths_.size() - 1);
  for (const std::size_t width : widths_) total += width;
  return total;
}

std::size_t TableLayout::NarrowestWidth() const {
  std::size_t total = Width();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // cutTo 0 marks a column that is never cut; otherwise it is the floor that Fit may cut down
    // to.
    if (columns_[i].cutTo != 0 && widths_[i] > columns_[i].cutTo) {
      total -= widths_[i] - columns_[i].cutTo;
    }
  }
  return total;
}

void TableLayout::Fit(std::size_t width) {
  // Zero leaves the layout at its measured widths.
  if (width == 0) return;
  // The widest column that may be cut loses a column at a time, down to its floor.
  for (std::size_t total = Width(); total > width; --total) {
    std::size_t widest = columns_.size();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].cutTo == 0 || widths_[i] <= columns_[i].cutTo) continue;
      if (widest == columns_.size() || widths_[i] > widths_[widest]) widest = i;
    }
    if (widest == columns_.size()) break;
    --widths_[widest];
  }
}

std::string TableLayout::Header() const {
  std::vector<std::string> cells;
  for (const Column& column : columns_) cells.push_back(column.header);
  return Line({cells});
}

std::string TableLayout::Line(const TableRow& row) const {
  std::string text;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string cell =
        CutToWidth(i < row.cells.size() ? row.cells[i] : std::string(), widths_[i]);
    // The cut cell is at most the column's width, so pad fills what cutting or a shorter cell
    // leaves.
    const std::size_t pad = widths_[i] - DisplayWidth(cell);
    // A numbers row right-aligns every column but the first, which keeps its label on the left.
    const bool right = columns_[i].align == Align::Right || (row.numbers && i > 0);
    if (i > 0) text += "  ";
    if (right) text.append(pad, ' ');
    text += cell;
    if (!right) text.append(pad, ' ');
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + '\n';
}

// The layout is measured afresh on each call, so Width, NarrowestWidth and Render each walk every
// row again.
TableLayout TextTable::Layout() const {
  TableLayout layout(columns);
  for (const TableRow& row : rows) layout.Measure(row.cells);
  return layout;
}

std::size_t TextTable::Width() const { return Layout().Width(); }

std::size_t TextTable::NarrowestWidth() const { return Layout().NarrowestWidth(); }

std::string TextTable::Render(std::size_t width) const {
  TableLayout layout = Layout();
  layout.Fit(width);
  std::string out = layout.Header();
  for (const TableRow& row : rows) out += layout.Line(row);
  return out;
}

}  // namespace cli
