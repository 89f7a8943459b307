// SPDX-License-Identifier: MIT
// Counting the entries of an area's file list and adding up their sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace irtall::bulletin {

inline constexpr int kFileListFile = 4;

struct AreaTally {
  std::int32_t files = 0;
  std::int32_t bytes = 0;
};

// The whole run's totals are 64-bit, so a large board's sums never wrap.
struct GrandTotals {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

// Tallies `directory` + "FILES.BBS" as file 4; nothing when no entry of that
// name exists. Raises the file services' failures, InputPastEndOfFile for an
// empty list, Overflow when the byte total leaves int32_t.
std::optional<AreaTally> TallyArea(std::string_view directory);

void AddToGrandTotals(GrandTotals& totals, const AreaTally& tally);

}  // namespace irtall::bulletin
