#include "bulletin/file_tally.h"

#include <string>

#include "support/conversions.h"
#include "support/files.h"
#include "support/text_input.h"

namespace irtall::bulletin {

namespace {

using support::kBlank;

constexpr std::string_view kFileListName = "FILES.BBS";
constexpr int kSizeColumn = 14;
constexpr int kSizeWidth = 8;

// A line is a file entry when its first byte is above the blank: its left
// part of length 1 compares greater than a blank, which an empty line's does
// not. The comparison of the two texts, done here on the one byte.
bool IsFileEntry(std::string_view line) {
  return !line.empty() && static_cast<unsigned char>(line.front()) >
                              static_cast<unsigned char>(kBlank);
}

// One line of the list: an entry adds 1 and its size field.
void CountLine(std::string_view line, void* context) {
  if (!IsFileEntry(line))
    return;
  AreaTally& tally = *static_cast<AreaTally*>(context);
  // The count wraps like the 32-bit sum it is.
  tally.files =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(tally.files) + 1u);
  std::string_view size = support::MiddlePart(line, kSizeColumn, kSizeWidth);
  // A plain field is a whole number: its sum needs no rounding.
  if (std::optional<std::uint32_t> plain = support::PlainSizeField(size))
    tally.bytes = support::AddToInt32(tally.bytes, *plain);
  else
    tally.bytes = support::RoundSumToInt32(
        tally.bytes, support::TextToNumber(size, support::NumberKind::Double));
}

}  // namespace

std::optional<AreaTally> TallyArea(std::string_view directory) {
  // Plain joining: the directory must bring its own trailing backslash.
  std::string listName = support::Join(directory, kFileListName);
  if (support::EntryExists(listName) == 0)
    return std::nullopt;
  support::OpenForInput(listName, kFileListFile);
  AreaTally tally;
  support::ReadEveryRawLine(kFileListFile, CountLine, &tally);
  support::CloseFile(kFileListFile);
  return tally;
}

void AddToGrandTotals(GrandTotals& totals, const AreaTally& tally) {
  totals.files += tally.files;
  totals.bytes += tally.bytes;
}

}  // namespace irtall::bulletin
