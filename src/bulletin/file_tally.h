// SPDX-License-Identifier: MIT
// Counting the entries of an area's file list and adding up their sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/conversions.h"
#include "support/files.h"
#include "support/findings.h"

namespace irtall::bulletin {

inline constexpr std::string_view kFileListName = "FILES.BBS";
// The number a mode reads a list under again on the run's own thread (the
// tally reads it as a file of its own).
inline constexpr int kFileListFile = 4;
inline constexpr int kSizeColumn = 14;
inline constexpr int kSizeWidth = 8;

// A line is a file entry when its first byte is above the blank: its left
// part of length 1 compares greater than a blank, which an empty line's does
// not. The comparison of the two texts, done here on the one byte.
inline bool IsFileEntry(std::string_view line) {
  return !line.empty() && static_cast<unsigned char>(line.front()) >
                              static_cast<unsigned char>(support::kBlank);
}

// The byte sum is 64-bit: an area of DVD images passes 2^31 bytes.
struct AreaTally {
  std::int32_t files = 0;
  std::int64_t bytes = 0;
};

// An area's tally, or none when it has no file list, with what the sysop
// should hear of the area: the findings are data, said by the run in area
// order, so that a tally may run anywhere.
struct AreaResult {
  // Some directory entry has the list's name.
  bool found = false;
  std::optional<AreaTally> tally;
  // Why there is no tally, when there is none; among the findings too.
  std::optional<std::string> noRow;
  // The notes of the list's lookups, told before the findings, in the
  // run's order (support::TellLookupNotes).
  support::LookupNotes notes;
  support::Findings findings;

  explicit operator bool() const { return tally.has_value(); }
  const AreaTally& operator*() const { return *tally; }
  const AreaTally* operator->() const { return &*tally; }
};

// The whole run's totals are 64-bit, so a large board's sums never wrap.
struct GrandTotals {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

// Tallies `directory` + "FILES.BBS", read as `list`; no tally when no entry
// of that name exists, with the reason among the findings; an empty list is
// an area of no files. Raises the file services' failures, and Overflow
// when a size or the byte total leaves int64_t; a failure names the list
// and, for a size field, its line. Touches nothing but `list` and the
// host's lookups, so that areas may be tallied on any thread.
AreaResult TallyArea(std::string_view directory, support::InputFile& list);
// The same with a file of its own.
AreaResult TallyArea(std::string_view directory);

// The size of the entry `line` as the tally adds it to a sum of 0: columns
// 14-21 read as a number and rounded, halves to even. Raises as the tally.
std::int64_t EntrySize(std::string_view line);

void AddToGrandTotals(GrandTotals& totals, const AreaTally& tally);

}  // namespace irtall::bulletin
