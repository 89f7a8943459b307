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

}  // namespace

std::optional<AreaTally> TallyArea(std::string_view directory) {
  // Plain joining: the directory must bring its own trailing backslash.
  std::string listName = support::Join(directory, kFileListName);
  if (support::EntryExists(listName) == 0)
    return std::nullopt;
  support::OpenForInput(listName, kFileListFile);
  AreaTally tally;
  std::string storage;
  do {
    std::string_view line = support::ReadRawLineView(kFileListFile, storage);
    if (!IsFileEntry(line))
      continue;
    // The count wraps like the 32-bit sum it is.
    tally.files =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(tally.files) + 1u);
    std::string_view size = support::MiddlePart(line, kSizeColumn, kSizeWidth);
    tally.bytes = support::RoundSumToInt32(
        tally.bytes, support::TextToNumber(size, support::NumberKind::Double));
  } while (!support::AtEndOfFile(kFileListFile));
  support::CloseFile(kFileListFile);
  return tally;
}

void AddToGrandTotals(GrandTotals& totals, const AreaTally& tally) {
  totals.files += tally.files;
  totals.bytes += tally.bytes;
}

}  // namespace irtall::bulletin
