// SPDX-License-Identifier: MIT
// The console's text screen as the run sees it: W x R cells, the text window
// rows 1 to R - 1 that scroll, and a cursor whose column W + 1 is the pending
// wrap. A terminal is driven from this model; it is never asked where its
// cursor is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/console.h"

namespace irtall::support {

// The fit test: whether an item of `length` bytes that would start at
// `column` of a row `columns` wide goes to a fresh row first. An empty item
// never does, nor one that starts in column 1.
bool NeedsLineEndBefore(std::size_t length, std::int64_t column, int columns);

// Whether the model keeps what the screen shows, for tests; the console itself
// only needs the cursor.
enum class Contents { Kept, Skipped };

class ScreenModel {
 public:
  // A blank screen with the cursor in column 1 of row `rows` - 1, the bottom of
  // the text window: where the host's cursor stands is unknown, and a line end
  // from there scrolls, which is right on any row of a terminal that scrolls.
  // Needs `columns` >= 1 and `rows` >= 2.
  ScreenModel(int columns, int rows, Contents contents);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int row() const { return row_; }
  // 1 to columns() + 1; columns() + 1 is the pending wrap.
  int column() const { return column_; }
  bool WrapPending() const { return column_ == columns_ + 1; }

  // The row on which the next byte would appear.
  int CursorRow() const;
  bool Holds(int row, int column) const;
  // Moves to a cell that Holds; a pending wrap is dropped.
  void MoveCursor(int row, int column);
  // Column 1; down one row, or the text window scrolls on its bottom row. Row
  // R counts as R - 1 and keeps its text.
  void EndLine();

  // Prints `text` as the console prints an item: the fit test, each byte with
  // the pending wrap before it, then the line end when wanted. `show` hears
  // every effect in order, show.EndLine() and show.Byte(byte), so a terminal
  // can be made to show the same.
  template <typename Shower>
  void Print(std::string_view text, LineEnd lineEnd, Shower& show);

  // What row `row` shows, one byte a column; empty unless Contents::Kept.
  std::string_view RowText(int row) const;

 private:
  void Put(char byte);
  void Scroll();

  int columns_;
  int rows_;
  int row_;
  int column_ = 1;
  std::vector<std::string> cells_;  // rows_ rows when kept, else none
};

template <typename Shower>
void ScreenModel::Print(std::string_view text, LineEnd lineEnd, Shower& show) {
  if (NeedsLineEndBefore(text.size(), column_, columns_)) {
    EndLine();
    show.EndLine();
  }
  for (char byte : text) {
    if (WrapPending()) {
      EndLine();
      show.EndLine();
    }
    Put(byte);
    show.Byte(byte);
  }
  if (lineEnd == LineEnd::Yes) {
    EndLine();
    show.EndLine();
  }
}

}  // namespace irtall::support
