// SPDX-License-Identifier: MIT
// The fixed-width column texts of an area row and of the totals line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/file_tally.h"

namespace irtall::bulletin {

struct RowColumns {
  std::string area;         // number right-aligned in 5, then 5 blanks
  std::string description;  // padded on the right to 44
  std::string files;        // number right-aligned in 6, then 5 blanks
  std::string bytes;        // with thousands commas, right-aligned in 10
};

struct TotalsColumns {
  std::string files;  // number right-aligned in 9, then 2 blanks
  std::string bytes;  // with thousands commas, right-aligned in 13
};

RowColumns FormatRow(std::int32_t areaNumber, std::string_view description,
                     const AreaTally& tally);
TotalsColumns FormatTotals(const GrandTotals& totals);

// Blanks put in front of (PadLeft) or behind (PadRight) `text` until it is
// `width` long; a text as long or longer stays as it is.
std::string PadLeft(std::string_view text, std::size_t width);
std::string PadRight(std::string_view text, std::size_t width);
// The decimal digits, with '-' for a negative number and no blanks.
std::string Digits(std::int64_t value);
// The bytes column: "1234" becomes "     1,234".
std::string BytesColumn(std::int64_t bytes);
// The total bytes column: "1234" becomes "        1,234".
std::string TotalBytesColumn(std::int64_t bytes);

}  // namespace irtall::bulletin
