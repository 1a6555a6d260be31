// Columns of text for a terminal, lined up as the terminal sets them: each character takes the
// columns the locale gives it (wcwidth), so a Japanese character takes two and "—" one, as a
// terminal in a UTF-8 locale draws them. A table fits the width it is given by cutting the columns
// that may be cut (names, paths), widest first, each cut marked with "…".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Makes the locale's character widths the ones DisplayWidth counts: LC_CTYPE from the
// environment, or C.UTF-8's where that is not UTF-8 (korvalo-cli writes UTF-8 in every locale).
// Call once, first thing.
void TakeLocaleWidths();

// The columns `text` (UTF-8) takes on a terminal; a byte that is no UTF-8 counts as one column, a
// control character as none.
std::size_t DisplayWidth(std::string_view text);
// `text` cut to at most `columns` columns, the cut marked with "…"; as it is where it fits.
std::string CutToWidth(std::string_view text, std::size_t columns);
// `text` in lines of at most `columns` columns, broken at spaces, or between Japanese characters
// (never before closing punctuation), and inside a word wider than a line; each line ended with
// LF, as are the text's own line breaks.
std::string WrapToWidth(std::string_view text, std::size_t columns);

enum class Align { Left, Right };

struct Column {
  std::string header;
  Align align = Align::Left;
  // Where the table is too wide, the column may be cut down to this many columns; 0: never cut.
  std::size_t cutTo = 0;
};

struct TableRow {
  TableRow(std::vector<std::string> cells, bool numbers = false)  // NOLINT: a row from its cells
      : cells(std::move(cells)), numbers(numbers) {}
  std::vector<std::string> cells;
  // A row of figures: every cell but the first set to the right, whatever its column says.
  bool numbers = false;
};

// A table's columns and their widths, for a table printed a row at a time: every row that will be
// printed is measured first, then the header and each row are rendered on their own.
class TableLayout {
 public:
  explicit TableLayout(std::vector<Column> columns);

  // Makes room for these cells.
  void Measure(const std::vector<std::string>& cells);
  // The columns the table takes uncut, and cut as far as its columns allow.
  std::size_t Width() const;
  std::size_t NarrowestWidth() const;
  // Cuts the columns that may be cut, widest first, until the table fits `width` (0: uncut).
  void Fit(std::size_t width);
  // The header line and a row's line: each cell padded to its column's width, two spaces between
  // columns, no spaces at the line's end, ended with LF.
  std::string Header() const;
  std::string Line(const TableRow& row) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::size_t> widths_;
};

struct TextTable {
  std::vector<Column> columns;
  std::vector<TableRow> rows;

  // The columns the table takes uncut, and cut as far as its columns allow.
  std::size_t Width() const;
  std::size_t NarrowestWidth() const;
  // The header and the rows as TableLayout renders them, cut to fit `width` where the columns
  // allow it (0: uncut).
  std::string Render(std::size_t width = 0) const;

 private:
  TableLayout Layout() const;
};

}  // namespace cli
