// SPDX-License-Identifier: MIT
#include "bulletin/columns.h"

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

// A comma goes after a position when the character there is above a blank;
// the test is made on the padded text, so a minus sign gets one too.
bool CommaAfter(std::string_view padded, std::size_t position) {
  return support::CompareTexts(
             support::MiddlePart(padded, static_cast<int>(position), 1),
             std::string_view(&kBlank, 1)) > 0;
}

// Inserts a comma after each of `positions` (1-based) that passes the test.
template <std::size_t N>
std::string GroupAt(std::string_view padded,
                    const std::size_t (&positions)[N]) {
  std::string grouped;
  std::size_t from = 0;
  for (std::size_t position : positions) {
    grouped.append(padded.substr(from, position - from));
    if (CommaAfter(padded, position))
      grouped += ',';
    from = position;
  }
  grouped.append(padded.substr(from));
  return grouped;
}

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

std::string Grouped(std::int64_t value, std::size_t digitWidth,
                    std::string (*fixedGrouping)(std::string_view),
                    std::size_t columnWidth) {
  std::string padded = PadLeft(Digits(value), digitWidth);
  std::string grouped = padded.size() == digitWidth
                            ? fixedGrouping(padded)
                            : GroupByThrees(Digits(value));
  return PadLeft(grouped, columnWidth);
}

std::string GroupOf8(std::string_view padded) {
  static constexpr std::size_t kPositions[] = {2, 5};
  return GroupAt(padded, kPositions);
}

std::string GroupOf10(std::string_view padded) {
  static constexpr std::size_t kPositions[] = {1, 4, 7};
  return GroupAt(padded, kPositions);
}

}  // namespace

std::string PadLeft(std::string_view text, std::size_t width) {
  if (text.size() >= width)
    return std::string(text);
  return std::string(width - text.size(), kBlank) + std::string(text);
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string padded(text);
  if (padded.size() < width)
    padded.append(width - padded.size(), kBlank);
  return padded;
}

std::string Digits(std::int64_t value) {
  return std::string(
      support::TrimLeft(support::TrimRight(support::NumberToText(value))));
}

std::string BytesColumn(std::int64_t bytes) {
  return Grouped(bytes, kBytesDigits, GroupOf8, kBytesWidth);
}

std::string TotalBytesColumn(std::int64_t bytes) {
  return Grouped(bytes, kTotalBytesDigits, GroupOf10, kTotalBytesWidth);
}

RowColumns FormatRow(std::int32_t areaNumber, std::string_view description,
                     const AreaTally& tally) {
  return {
      .area = PadLeft(Digits(areaNumber), kAreaWidth) + "     ",
      .description = PadRight(description, kDescriptionWidth),
      .files = PadLeft(Digits(tally.files), kFilesWidth) + "     ",
      .bytes = BytesColumn(tally.bytes),
  };
}

TotalsColumns FormatTotals(const GrandTotals& totals) {
  return {
      .files = PadLeft(Digits(totals.files), kTotalFilesWidth) + "  ",
      .bytes = TotalBytesColumn(totals.bytes),
  };
}

}  // namespace irtall::bulletin
