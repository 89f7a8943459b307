// SPDX-License-Identifier: MIT
#include "support/screen_model.h"

#include <algorithm>

namespace irtall::support {

namespace {

// A text this long goes to a fresh row even when it would fit.
constexpr std::size_t kLongText = 256;

}  // namespace

bool NeedsLineEndBefore(std::size_t length, std::int64_t column, int columns) {
  if (length == 0 || column == 1)
    return false;
  // Past the row's end (a stream column can be) there is no room at all.
  std::int64_t room = std::max<std::int64_t>(columns - column + 1, 0);
  return length > static_cast<std::size_t>(room) || length >= kLongText;
}

ScreenModel::ScreenModel(int columns, int rows, Contents contents)
    : columns_(columns), rows_(rows), row_(rows - 1) {
  if (contents == Contents::Kept)
    cells_.assign(static_cast<std::size_t>(rows_),
                  std::string(static_cast<std::size_t>(columns_), ' '));
}

int ScreenModel::CursorRow() const {
  if (!WrapPending())
    return row_;
  return row_ < rows_ - 1 ? row_ + 1 : rows_ - 1;
}

bool ScreenModel::Holds(int row, int column) const {
  return row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
}

void ScreenModel::MoveCursor(int row, int column) {
  row_ = row;
  column_ = column;
}

void ScreenModel::EndLine() {
  column_ = 1;
  if (row_ == rows_)
    row_ = rows_ - 1;
  if (row_ == rows_ - 1)
    Scroll();
  else
    ++row_;
}

std::string_view ScreenModel::RowText(int row) const {
  if (cells_.empty())
    return {};
  return cells_[static_cast<std::size_t>(row - 1)];
}

void ScreenModel::Put(char byte) {
  if (!cells_.empty())
    cells_[static_cast<std::size_t>(row_ - 1)]
          [static_cast<std::size_t>(column_ - 1)] = byte;
  ++column_;
}

void ScreenModel::Scroll() {
  if (cells_.empty())
    return;
  // Rows 1 to R - 1 only: row R stays where it is.
  auto windowEnd = cells_.begin() + (rows_ - 1);
  std::rotate(cells_.begin(), cells_.begin() + 1, windowEnd);
  std::fill(windowEnd[-1].begin(), windowEnd[-1].end(), ' ');
}

}  // namespace irtall::support
