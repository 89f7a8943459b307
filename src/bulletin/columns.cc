// SPDX-License-Identifier: MIT
#include "bulletin/columns.h"

#include <algorithm>

#include "support/conversions.h"

namespace irtall::bulletin {

namespace {

using support::kBlank;

constexpr std::size_t kAreaWidth = 5;
constexpr std::size_t kDescriptionWidth = 44;
constexpr std::size_t kFilesWidth = 6;
constexpr std::size_t kBytesDigits = 8;
constexpr std::size_t kBytesWidth = 10;
constexpr std::size_t kTotalFilesWidth = 9;
constexpr std::size_t kTotalBytesDigits = 10;
constexpr std::size_t kTotalBytesWidth = 13;

// The decimal digits of `value`, '-' in front of a negative one, put in
// front of `end`; gives where they begin.
char* DigitsBefore(char* end, std::int64_t value) {
  // Negate in unsigned: the most negative value has no positive int64_t.
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0)
    magnitude = 0 - magnitude;
  do {
    *--end = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    *--end = '-';
  return end;
}

// Room for the digits of any int64_t and a sign.
constexpr std::size_t kMostDigits = 20;

// Commas every three digits from the right, the sign left in front: for
// numbers too long for the fixed groupings.
std::string GroupByThrees(std::string_view digits) {
  std::string_view sign;
  if (!digits.empty() && digits.front() == '-') {
    sign = digits.substr(0, 1);
    digits.remove_prefix(1);
  }
  std::string grouped(sign);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// `value` with commas, right-aligned in `columnWidth`. A number of at most
// `digitWidth` characters is padded to that width and gets a comma after
// each of `positions` (1-based) where the padded text has a character above
// a blank, so a minus sign gets one too; a longer one is grouped by threes.
template <std::size_t N>
std::string Grouped(std::int64_t value, std::size_t digitWidth,
                    const std::size_t (&positions)[N],
                    std::size_t columnWidth) {
  char buffer[kMostDigits];
  char* end = buffer + kMostDigits;
  char* begin = DigitsBefore(end, value);
  auto length = static_cast<std::size_t>(end - begin);
  if (length > digitWidth)
    return PadLeft(GroupByThrees(std::string_view(begin, length)), columnWidth);
  char padded[kMostDigits];
  std::fill_n(padded, digitWidth - length, kBlank);
  std::copy(begin, end, padded + (digitWidth - length));
  char grouped[kMostDigits + N];
  std::size_t size = 0;
  std::size_t from = 0;
  for (std::size_t position : positions) {
    size = static_cast<std::size_t>(
        std::copy(padded + from, padded + position, grouped + size) - grouped);
    if (static_cast<unsigned char>(padded[position - 1]) >
        static_cast<unsigned char>(kBlank))
      grouped[size++] = ',';
    from = position;
  }
  size = static_cast<std::size_t>(
      std::copy(padded + from, padded + digitWidth, grouped + size) - grouped);
  return PadLeft(std::string_view(grouped, size), columnWidth);
}

constexpr std::size_t kGroupsOf8[] = {2, 5};
constexpr std::size_t kGroupsOf10[] = {1, 4, 7};

// `value` right-aligned in `width`, then `blanks` blanks.
std::string NumberColumn(std::int64_t value, std::size_t width,
                         std::size_t blanks) {
  char buffer[kMostDigits];
  char* end = buffer + kMostDigits;
  char* begin = DigitsBefore(end, value);
  auto length = static_cast<std::size_t>(end - begin);
  std::string column(std::max(length, width) + blanks, kBlank);
  std::copy(begin, end,
            column.begin() +
                static_cast<std::ptrdiff_t>(column.size() - blanks - length));
  return column;
}

}  // namespace

std::string PadLeft(std::string_view text, std::size_t width) {
  if (text.size() >= width)
    return std::string(text);
  std::string padded(width, kBlank);
  text.copy(padded.data() + (width - text.size()), text.size());
  return padded;
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string padded(std::max(text.size(), width), kBlank);
  text.copy(padded.data(), text.size());
  return padded;
}

std::string Digits(std::int64_t value) {
  char buffer[kMostDigits];
  char* end = buffer + kMostDigits;
  return std::string(DigitsBefore(end, value), end);
}

std::string BytesColumn(std::int64_t bytes) {
  return Grouped(bytes, kBytesDigits, kGroupsOf8, kBytesWidth);
}

std::string TotalBytesColumn(std::int64_t bytes) {
  return Grouped(bytes, kTotalBytesDigits, kGroupsOf10, kTotalBytesWidth);
}

RowColumns FormatRow(std::int32_t areaNumber, std::string_view description,
                     const AreaTally& tally) {
  return {
      .area = NumberColumn(areaNumber, kAreaWidth, 5),
      .description = PadRight(description, kDescriptionWidth),
      .files = NumberColumn(tally.files, kFilesWidth, 5),
      .bytes = BytesColumn(tally.bytes),
  };
}

TotalsColumns FormatTotals(const GrandTotals& totals) {
  return {
      .files = NumberColumn(totals.files, kTotalFilesWidth, 2),
      .bytes = TotalBytesColumn(totals.bytes),
  };
}

}  // namespace irtall::bulletin
