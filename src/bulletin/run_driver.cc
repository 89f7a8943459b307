// SPDX-License-Identifier: MIT
#include "bulletin/run_driver.h"

#include <cstdint>
#include <string_view>

#include "bulletin/area_list.h"
#include "bulletin/columns.h"
#include "bulletin/file_tally.h"
#include "bulletin/layout.h"
#include "host/file_system.h"
#include "host/terminal.h"
#include "support/console.h"
#include "support/conversions.h"
#include "support/files.h"
#include "support/text_input.h"
#include "support/text_output.h"

namespace irtall::bulletin {

namespace {

using support::LineEnd;
using support::PrintText;

constexpr std::string_view kBanner1 =
    "Item Rack TALLyworks V1.0H/082893 by Orrin Tesselbrak";
constexpr std::string_view kBanner2 =
    "Item Rack tallyworks bulletin generator for Quillnetix 1.25A";
constexpr std::string_view kMissingConfiguration =
    "ERROR!  CAN'T FIND FILE AREA CONFIGURATION FILE.";
constexpr std::string_view kProgressLead = "Working on file area";
constexpr std::string_view kProgressSeparator = "- ";
constexpr int kProgressDescriptionLength = 40;
constexpr int kBannerColour = 14;
constexpr int kTextColour = 7;
constexpr int kMissingConfigurationStatus = 1;

const std::string kBlankingText =
    std::string("Working on file area:") + std::string(54, ' ');
const std::string kTotalsNotice =
    std::string("Creating Totals Line.....") + std::string(48, ' ');

void ReturnToColumnOne() {
  int row = support::CursorRow();
  support::PositionCursor(row, 1);
}

void ShowProgress(std::int32_t areaNumber, std::string_view description) {
  ReturnToColumnOne();
  PrintText(kBlankingText, LineEnd::No);
  ReturnToColumnOne();
  PrintText(kProgressLead, LineEnd::No);
  support::PrintNumber(areaNumber, LineEnd::No);
  PrintText(kProgressSeparator, LineEnd::No);
  PrintText(support::LeftPart(description, kProgressDescriptionLength),
            LineEnd::No);
}

// What the record loop gives: the grand totals, and the drive letters of
// areas whose list was not found, a hint that the board's drives are not
// mapped.
struct WalkResult {
  GrandTotals totals;
  std::string lettersWithoutLists;
};

void NoteAreaWithoutList(std::string_view directory,
                         std::string& lettersWithoutLists) {
  if (directory.size() < 2 || directory[1] != ':')
    return;
  char letter = directory[0];
  if (letter >= 'a' && letter <= 'z')
    letter = static_cast<char>(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z' &&
      lettersWithoutLists.find(letter) == std::string::npos)
    lettersWithoutLists += letter;
}

void HintAtDriveMapping(const std::string& lettersWithoutLists) {
  if (lettersWithoutLists.empty() || host::AnyDriveMapped())
    return;
  std::string drives;
  for (char letter : lettersWithoutLists) {
    drives += drives.empty() ? "" : ", ";
    drives += std::string(1, letter) + ":";
  }
  char first = lettersWithoutLists.front();
  host::WriteStandardError(
      "irtall: areas on " + drives +
      " found no file list and no drive is mapped; map each drive to its "
      "host folder, as in IRTALL_DRIVE_" +
      std::string(1, first) + "=/path or --drive " + std::string(1, first) +
      ":=/path\n");
}

// The records of file 3, one pass each.
WalkResult WalkAreaRecords(const ColourTable& colours) {
  std::int32_t areaNumber = 1;
  WalkResult walk;
  AreaRecord record;
  for (;;) {
    ReadDescription(record);
    // A description with no data after its line end is dropped.
    if (support::AtEndOfFile(kAreaListFile))
      break;
    ShowProgress(areaNumber, record.description);
    ReadAreaFields(record);
    if (std::optional<AreaTally> tally = TallyArea(record.directory)) {
      WriteAreaRow(colours, FormatRow(areaNumber, record.description, *tally));
      AddToGrandTotals(walk.totals, *tally);
    } else {
      NoteAreaWithoutList(record.directory, walk.lettersWithoutLists);
    }
    // The area number wraps like the 32-bit count it is.
    areaNumber =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(areaNumber) + 1u);
    if (support::AtEndOfFile(kAreaListFile))
      break;
  }
  return walk;
}

}  // namespace

void RunDriver(const RunSettings& settings) {
  support::SilenceConsole(settings.quiet);
  support::SetTextColour(kBannerColour);
  PrintText(kBanner1, LineEnd::Yes);
  PrintText(kBanner2, LineEnd::Yes);
  support::SetTextColour(kTextColour);
  PrintText("", LineEnd::Yes);

  std::string bulletinNumber = support::CommandTail(settings.tail);
  if (bulletinNumber.empty())
    bulletinNumber = "0";
  const ColourTable colours = BuildColourTable();

  if (support::EntryExists(kAreaListName) == 0) {
    // Not a good run: a quiet one still says what is missing.
    support::SilenceConsole(false);
    PrintText(kMissingConfiguration, LineEnd::Yes);
    support::EndRun(kMissingConfigurationStatus);
  }
  support::OpenForInput(kAreaListName, kAreaListFile);
  support::OpenForOutput("DISPLAY\\BULL" + bulletinNumber + ".ANS",
                         kColourBulletinFile);
  support::OpenForOutput("DISPLAY\\BULL" + bulletinNumber + ".ASC",
                         kPlainBulletinFile);
  WriteHeaderBlock(colours);

  WalkResult walk = WalkAreaRecords(colours);

  support::CloseFile(kAreaListFile);
  ReturnToColumnOne();
  PrintText(kTotalsNotice, LineEnd::Yes);
  WriteTotalsBlock(colours, FormatTotals(walk.totals));
  WriteFooterBlock(colours);
  support::CloseFile(kColourBulletinFile);
  support::CloseFile(kPlainBulletinFile);
  PrintText("Done!   The files BULL" + bulletinNumber + ".ANS and BULL" +
                bulletinNumber + ".ASC have been created and",
            LineEnd::Yes);
  PrintText("are in the DISPLAY\\ directory.", LineEnd::Yes);
  HintAtDriveMapping(walk.lettersWithoutLists);
  support::EndRun();
}

}  // namespace irtall::bulletin
