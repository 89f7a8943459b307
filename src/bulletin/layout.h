// SPDX-License-Identifier: MIT
// The content of both bulletins, block by block: every block goes to the
// colour bulletin (file 1) and then to the plain bulletin (file 2).
#pragma once

#include <array>
#include <string>

#include "bulletin/columns.h"
#include "host/clock.h"

namespace irtall::bulletin {

inline constexpr int kColourBulletinFile = 1;
inline constexpr int kPlainBulletinFile = 2;

// Seven 7-byte ANSI colour sequences: ESC then "[1;34m", "[1;33m", "[1;32m",
// "[0;32m", "[1;37m", "[1;31m", "[1;36m".
using ColourTable = std::array<std::string, 7>;
ColourTable BuildColourTable();

void WriteHeaderBlock(const ColourTable& colours);
void WriteAreaRow(const ColourTable& colours, const RowColumns& row);
void WriteTotalsBlock(const ColourTable& colours, const TotalsColumns& totals);
// Each footer reads the clock when it is written.
void WriteFooterBlock(const ColourTable& colours);

// MM-DD-YYYY and HH:MM:SS, the seconds rounded from the hundredths.
std::string DateText(const host::ClockReading& clock);
std::string TimeText(const host::ClockReading& clock);

}  // namespace irtall::bulletin
