// SPDX-License-Identifier: MIT
#include "bulletin/file_tally.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "bulletin/failure_places.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/text_input.h"

namespace irtall::bulletin {

namespace {

using support::kBlank;

// An entry whose size field is not plain: read as a number and rounded into
// the sum.
[[gnu::noinline]] std::int64_t AddSizeField(std::int64_t bytes,
                                            std::string_view line) {
  std::string_view size = support::MiddlePart(line, kSizeColumn, kSizeWidth);
  return support::RoundSumToInt64(
      bytes, support::TextToNumber(size, support::NumberKind::Double));
}

bool IsDigitAt(std::string_view line, std::size_t column) {
  return column <= line.size() && line[column - 1] >= '0' &&
         line[column - 1] <= '9';
}

// A number, digits and commas between blanks or the line's ends, that
// holds `column`, which holds a digit.
bool IsNumberAt(std::string_view line, std::size_t column) {
  auto numeric = [](char byte) {
    return (byte >= '0' && byte <= '9') || byte == ',';
  };
  std::size_t first = column - 1, end = column;
  while (first > 0 && numeric(line[first - 1]))
    --first;
  while (end < line.size() && numeric(line[end]))
    ++end;
  return (first == 0 || line[first - 1] == kBlank) &&
         (end == line.size() || line[end] == kBlank);
}

// An entry whose size stands out of the size field: digits in columns 13
// and 14, or in 21 and 22, or a number of its own in column 13 or 22 (as a
// DOS DIR listing has them: "DEMOWAD  WAD        56,602 15-04-95"). 1 or
// 0; where the line reaches column 22, the bytes of columns 13 and 22 alone
// settle it for most lines.
std::uint64_t LooksShifted(std::string_view line) {
  constexpr std::size_t kLast = kSizeColumn + kSizeWidth - 1;
  constexpr std::size_t kBefore = kSizeColumn - 1, kAfter = kLast + 1;
  if (line.size() > kLast) [[likely]] {
    auto digit = [&](std::size_t column) {
      return static_cast<unsigned char>(line[column - 1] - '0') <= 9 ? 1u : 0u;
    };
    const unsigned left = digit(kBefore), right = digit(kAfter);
    if ((left | right) == 0) [[likely]]
      return 0;
    if ((left & digit(kSizeColumn)) | (digit(kLast) & right))
      return 1;
    return (left != 0 && IsNumberAt(line, kBefore)) ||
           (right != 0 && IsNumberAt(line, kAfter));
  }
  // The line ends before column 22.
  return IsDigitAt(line, kBefore) &&
         (IsDigitAt(line, kSizeColumn) || IsNumberAt(line, kBefore));
}

// A group of lines added up on the plain path: its entries, the sum of their
// sizes, whether an entry's field was not plain, the lines' bytes and the
// entries whose size field looks shifted.
struct GroupSum {
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
  bool unusual = false;
  std::uint64_t lineBytes = 0;
  std::uint64_t shifted = 0;
};

// The lines' plain readings added up, an entry's only, in one pass that also
// takes the lines' shapes: no branch on the kind of line, and no test of the
// sum until the group's end.
GroupSum AddPlainGroup(std::span<const std::string_view> lines,
                       const support::PlainFieldReading* readings) {
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
  std::uint32_t unusual = 0;
  std::uint64_t lineBytes = 0;
  std::uint64_t shifted = 0;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    std::string_view text = lines[line];
    lineBytes += text.size();
    // 1 for an entry, else 0; a number, so that no branch is made of it.
    std::uint32_t entry = IsFileEntry(text) ? 1u : 0u;
    files += entry;
    bytes += readings[line].value & (0u - entry);
    unusual |= entry & (readings[line].plain ? 0u : 1u);
    shifted += LooksShifted(text) & entry;
  }
  return {.files = files,
          .bytes = bytes,
          .unusual = unusual != 0,
          .lineBytes = lineBytes,
          .shifted = shifted};
}

// Where a size field's failure happened: its line, its columns and the
// bytes found there.
[[gnu::noinline]] std::string SizeFieldDetail(std::uint64_t lineNumber,
                                              std::string_view line) {
  std::string_view size = support::MiddlePart(line, kSizeColumn, kSizeWidth);
  return "line " + std::to_string(lineNumber) + ", columns " +
         std::to_string(kSizeColumn) + "-" +
         std::to_string(kSizeColumn + kSizeWidth - 1) + " \"" +
         support::HostText(size) + "\"";
}

// The same one line at a time, each entry's sum tested as it is made, and
// a field that is not plain read in full: the steps of the tally exactly.
void AddGroupLineByLine(std::span<const std::string_view> lines,
                        const support::PlainFieldReading* readings,
                        std::uint64_t firstLine, std::uint32_t& files,
                        std::int64_t& bytes) {
  for (std::size_t line = 0; line < lines.size(); ++line) {
    if (!IsFileEntry(lines[line]))
      continue;
    ++files;
    const support::PlainFieldReading& reading = readings[line];
    // A plain field is a whole number: its sum needs no rounding.
    if (reading.plain &&
        bytes <= std::numeric_limits<std::int64_t>::max() - reading.value) {
      bytes += reading.value;
      continue;
    }
    try {
      bytes = AddSizeField(bytes, lines[line]);
    } catch (support::RaisedFailure& failure) {
      failure.SetDetail(SizeFieldDetail(firstLine + line, lines[line]));
      throw;
    }
  }
}

// What the line batches add up, the lines seen so far, their bytes, and
// the entries whose size field looks shifted.
struct ListState {
  AreaTally tally;
  std::uint64_t lines = 0;
  std::uint64_t lineBytes = 0;
  std::uint64_t shifted = 0;
  // For a list held whole in its first block, where it is to be checked
  // for LF line ends: its line ends, so that the check reads nothing.
  std::optional<support::LineEnds> heldEnds;
};

// Lines of the list: an entry adds 1 and its size field. The fields of all
// lines are read as plain ones first; a group whose entries are all plain
// and whose sum stays in range is added up at once, since plain sizes only
// grow the sum, and any other group line by line.
void CountLines(std::span<const std::string_view> lines, void* context) {
  constexpr std::size_t kGroup = 256;
  std::array<support::PlainFieldReading, kGroup> readings;
  ListState& state = *static_cast<ListState*>(context);
  AreaTally& tally = state.tally;
  // The count wraps like the 32-bit sum it is.
  auto files = static_cast<std::uint32_t>(tally.files);
  std::int64_t bytes = tally.bytes;
  while (!lines.empty()) {
    std::span<const std::string_view> group =
        lines.first(std::min(kGroup, lines.size()));
    lines = lines.subspan(group.size());
    std::uint64_t firstLine = state.lines + 1;
    state.lines += group.size();
    support::ReadPlainSizeFields(group, kSizeColumn, readings.data());
    GroupSum sum = AddPlainGroup(group, readings.data());
    state.lineBytes += sum.lineBytes;
    state.shifted += sum.shifted;
    // A group's plain sum is below 2^36, far from the end of the range.
    if (!sum.unusual && bytes <= std::numeric_limits<std::int64_t>::max() -
                                     static_cast<std::int64_t>(sum.bytes)) {
      files += sum.files;
      bytes += static_cast<std::int64_t>(sum.bytes);
    } else {
      AddGroupLineByLine(group, readings.data(), firstLine, files, bytes);
    }
  }
  tally.files = static_cast<std::int32_t>(files);
  tally.bytes = bytes;
}

// Lines that end in LF alone run together for the board, so only a list of
// one or two lines, or of lines longer than a list's lines are, is looked
// at for them.
bool MayEndInLfAlone(const ListState& state) {
  constexpr std::uint64_t kLongLine = 120;
  return state.lines <= 2 || state.lineBytes > kLongLine * state.lines;
}

// What a list read looks wrong in.
support::Findings ListFindings(std::string_view listName,
                               const ListState& state) {
  support::Findings findings;
  if (MayEndInLfAlone(state))
    if (std::optional<support::Finding> finding =
            support::LfLineEndFinding(listName, state.heldEnds))
      findings.push_back(std::move(*finding));
  auto entries = static_cast<std::uint64_t>(state.tally.files);
  if (state.shifted > 0 && state.shifted * 2 > entries)
    findings.push_back(
        {.warning = support::Warning::ShiftedSizes,
         .text = support::HostText(listName) + " (" +
                 support::HostPathOf(listName) +
                 "): the size fields look shifted out of columns 14-21 "
                 "(digits in column 13 or 22 in " +
                 std::to_string(state.shifted) + " of " +
                 std::to_string(entries) +
                 " entries, as a DOS DIR listing has them): only columns "
                 "14-21 are read, so the bytes are wrong; put each size in "
                 "columns 14-21, right-aligned"});
  return findings;
}

support::FailurePlace ListPlace(const std::string& listName) {
  return {.subject = &kFileListSubject, .name = listName};
}

}  // namespace

AreaResult TallyArea(std::string_view directory, support::InputFile& list) {
  AreaResult result;
  // Plain joining: the directory must bring its own trailing backslash.
  const std::string listName = support::Join(directory, kFileListName);
  support::FailurePlaceScope place(ListPlace(listName));
  if (support::EntryExists(listName) == 0) {
    result.notes = support::TakeLookupNotes();
    for (support::Finding& finding : support::WhyNoEntry(listName)) {
      result.noRow = finding.text;
      result.findings.push_back(std::move(finding));
    }
    support::TakeLookupNotes();
    return result;
  }
  support::OpenForInput(listName, list);
  result.notes = support::TakeLookupNotes();
  ListState state;
  try {
    // An empty list is an area of no files, such as a new one: DOS stopped
    // the run with "Input past end of file" there.
    if (!support::AtEndOfFile(list))
      support::ReadEveryRawLine(list, CountLines, &state);
  } catch (...) {
    support::AbandonFile(list);
    throw;
  }
  if (MayEndInLfAlone(state))
    state.heldEnds = support::HeldLineEnds(list);
  support::CloseFile(list);
  result.found = true;
  result.tally = state.tally;
  for (support::Finding& finding : ListFindings(listName, state))
    result.findings.push_back(std::move(finding));
  // The lookups made to say where the list is tell nothing new.
  support::TakeLookupNotes();
  return result;
}

AreaResult TallyArea(std::string_view directory) {
  support::InputFile list;
  return TallyArea(directory, list);
}

std::int64_t EntrySize(std::string_view line) {
  return AddSizeField(0, line);
}

void AddToGrandTotals(GrandTotals& totals, const AreaTally& tally) {
  totals.files += tally.files;
  if (__builtin_add_overflow(totals.bytes, tally.bytes, &totals.bytes)) {
    support::FailurePlaceScope place(
        {.subject = &kTotalsSubject, .detail = "the totals of all areas"});
    support::RaiseFailure(support::FailureNumber::Overflow,
                          support::RaiseSite::GrandTotalOverflow);
  }
}

}  // namespace irtall::bulletin
