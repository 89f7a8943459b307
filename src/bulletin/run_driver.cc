// SPDX-License-Identifier: MIT
#include "bulletin/run_driver.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/area_list.h"
#include "bulletin/board_walk.h"
#include "bulletin/columns.h"
#include "bulletin/failure_places.h"
#include "bulletin/file_tally.h"
#include "bulletin/layout.h"
#include "bulletin/side_outputs.h"
#include "host/drive_map.h"
#include "host/drive_report.h"
#include "support/console.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/findings.h"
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
// The width the progress line is made for.
constexpr int kUsualColumns = 80;
constexpr int kBannerColour = 14;
constexpr int kTextColour = 7;
constexpr int kMissingConfigurationStatus = 1;
constexpr int kStrictStatus = 3;

const std::string kBlankingText =
    std::string("Working on file area:") + std::string(54, ' ');
const std::string kTotalsNotice =
    std::string("Creating Totals Line.....") + std::string(48, ' ');

void ReturnToColumnOne() {
  int row = support::CursorRow();
  support::PositionCursor(row, 1);
}

void ShowProgress(std::int32_t areaNumber, std::string_view description) {
  support::BeginRowRewrite();
  const host::TerminalFacts& facts = support::ConsoleFacts();
  if (facts.outputIsTerminal && facts.columns < kUsualColumns) {
    // A narrow terminal: the line is cut to the row, and one column short of
    // it, so that it never wraps onto the next row and stays in place.
    int room = facts.columns - 1;
    std::string line(kProgressLead);
    line += support::NumberToText(areaNumber);
    line += ' ';
    line += kProgressSeparator;
    line += support::LeftPart(description, kProgressDescriptionLength);
    ReturnToColumnOne();
    PrintText(support::LeftPart(kBlankingText, room), LineEnd::No);
    ReturnToColumnOne();
    PrintText(support::LeftPart(line, room), LineEnd::No);
  } else {
    ReturnToColumnOne();
    PrintText(kBlankingText, LineEnd::No);
    ReturnToColumnOne();
    // The number item, as PrintNumber prints it.
    std::string number = support::NumberToText(areaNumber);
    number += support::kBlank;
    support::PrintTexts(
        {kProgressLead, number, kProgressSeparator,
         support::LeftPart(description, kProgressDescriptionLength)});
  }
  support::EndRowRewrite();
}

// A row that passes column 79 wraps on a caller's 80-column screen. Said
// with what makes it wide, and what would help: a shorter description, or
// for a figure, fewer files or bytes in the area.
void WarnOfWideRow(std::int32_t areaNumber, std::string_view description,
                   const RowColumns& row) {
  constexpr std::size_t kWidest = 79;
  std::size_t width = row.area.size() + row.description.size() +
                      row.files.size() + row.bytes.size();
  if (width <= kWidest)
    return;
  const RowColumns usual = FormatRow(1, "", AreaTally{});
  std::vector<std::string> causes;
  auto beyond = [&causes](const std::string& column, std::size_t usualSize,
                          const std::string& what) {
    if (column.size() > usualSize)
      causes.push_back(what + " (" + std::to_string(column.size()) +
                       " columns, " + std::to_string(usualSize) +
                       " made for it)");
  };
  beyond(row.area, usual.area.size(),
         "the area number " + std::to_string(areaNumber));
  std::size_t descriptionExcess =
      row.description.size() > usual.description.size()
          ? row.description.size() - usual.description.size()
          : 0;
  if (descriptionExcess > 0)
    causes.push_back("the description (" +
                     std::to_string(row.description.size()) + " characters, " +
                     std::to_string(usual.description.size()) +
                     " made for it)");
  beyond(row.files, usual.files.size(),
         "the Files figure " +
             std::string(support::TrimLeft(support::TrimRight(row.files))));
  beyond(row.bytes, usual.bytes.size(),
         "the Bytes figure " + std::string(support::TrimLeft(row.bytes)));
  std::string said;
  for (std::size_t at = 0; at < causes.size(); ++at)
    said += (at == 0                   ? ""
             : at + 1 == causes.size() ? " and "
                                       : ", ") +
            causes[at];
  said += (causes.size() == 1 ? " makes" : " make") + std::string(" the row ") +
          std::to_string(width) +
          " columns wide, and it wraps on a caller's 80-column screen";
  std::int64_t line = (std::int64_t{areaNumber} - 1) * 3 + 1;
  std::string lead = AreaLead(areaNumber, description);
  if (descriptionExcess > 0) {
    lead += std::string(kAreaListName) + " (" +
            support::HostPathOf(kAreaListName) + ") line " +
            std::to_string(line) + ": ";
    if (width - descriptionExcess <= kWidest) {
      std::size_t room = kWidest - (width - row.description.size());
      support::Warn(support::Warning::WideRow,
                    lead + said + "; keep the description to " +
                        std::to_string(room) + " characters",
                    areaNumber);
      return;
    }
    said += "; a description of " + std::to_string(usual.description.size()) +
            " characters leaves it " +
            std::to_string(width - descriptionExcess) + " wide";
  }
  if (row.files.size() > usual.files.size() ||
      row.bytes.size() > usual.bytes.size())
    said +=
        "; the figures shrink only with fewer files or bytes in the "
        "area (its files split over two areas)";
  support::Warn(support::Warning::WideRow,
                lead + said + ", or acknowledge it with --ignore wide-row:" +
                    std::to_string(areaNumber),
                areaNumber);
}

// An area's findings said and, where it has a row, the row laid out and
// warned of when it is too wide; nothing for an area without a row.
std::optional<RowColumns> SayAreaAndFormatRow(const WalkedArea& area) {
  SayAreaFindings(area);
  if (!area.tally)
    return std::nullopt;
  RowColumns row = FormatRow(area.number, area.record.description, *area.tally);
  WarnOfWideRow(area.number, area.record.description, row);
  return row;
}

// The run's part of the walk: each area's progress line shown, its findings
// said, its row written and its sums added.
class RunOfAreas : public AreaConsumer {
 public:
  explicit RunOfAreas(const ColourTable& colours) : colours_(colours) {}

  void Begin(const AreaStart& start) override {
    ShowProgress(start.number, start.record.description);
  }

  void Take(WalkedArea& area) override {
    TakeSideArea(area);
    std::optional<RowColumns> row = SayAreaAndFormatRow(area);
    if (!row)
      return;
    WriteAreaRow(colours_, *row);
    AddToGrandTotals(totals, *area.tally);
  }

  GrandTotals totals;

 private:
  const ColourTable& colours_;
};

// What the sysop is told when there is no area list: where it was looked
// for, and what most often puts a run in the wrong place.
std::string MissingAreaListText() {
  std::string said = std::string(kAreaListName) + " not found (" +
                     support::HostPathOf(kAreaListName) +
                     "): " + support::WhyNotFound(kAreaListName) + "; ";
  char current = host::CurrentDrive();
  std::string directory =
      std::string(1, current) + ":" + host::CurrentDirectory(current);
  for (const host::DriveDescription& drive : host::DescribeDrives())
    if (drive.letter == current && !drive.folder.empty())
      said += "the current directory " + directory + " is " +
              support::HostPathOf(directory) + " (drive " +
              std::string(1, current) + ": from " + drive.source + "); ";
  return said +
         "run irtall in the board's folder (the one holding AREAS and "
         "DISPLAY), give that as --directory DIR, or map the drive the "
         "board is on";
}

// ---- The check: the board read as a run reads it, nothing written -------

// What a check has found so far.
struct CheckReport {
  std::vector<std::string> rows;
  std::vector<std::string> failures;
  int firstFailure = 0;
  GrandTotals totals;
};

// `lead` names the area of a failure in its list: areas that share a folder
// fail alike.
void NoteFailure(CheckReport& report, const support::RaisedFailure& failure,
                 std::string_view lead = "") {
  report.failures.push_back(std::string(lead) +
                            support::FailureContext(failure));
  if (report.firstFailure == 0)
    report.firstFailure = static_cast<int>(failure.number());
}

// A row of the check within 80 columns, with the host path of its list on
// a line of its own.
std::string CheckRow(const WalkedArea& area, const AreaTally& tally) {
  constexpr int kDescriptionWidth = 44;
  return PadLeft(Digits(area.number), 5) + "  " +
         support::HostText(PadRight(
             support::LeftPart(area.record.description, kDescriptionWidth),
             kDescriptionWidth)) +
         " " + PadLeft(Digits(tally.files), 6) + " " +
         PadLeft(BytesColumn(tally.bytes), 14) + "\n       " + area.listPath;
}

// The check's part of the walk: a failure in an area's list is noted and
// the check goes on.
class CheckOfAreas : public AreaConsumer {
 public:
  explicit CheckOfAreas(CheckReport& report) : report_(report) {}

  void Begin(const AreaStart& start) override {
    ShowProgress(start.number, start.record.description);
  }

  void Take(WalkedArea& area) override {
    ++records;
    TakeSideArea(area);
    if (area.failure) {
      NoteFailure(report_, *area.failure,
                  AreaLead(area.number, area.record.description));
      return;
    }
    if (!SayAreaAndFormatRow(area))
      return;
    report_.rows.push_back(CheckRow(area, *area.tally));
    AddToGrandTotals(report_.totals, *area.tally);
  }

  std::int64_t records = 0;

 private:
  CheckReport& report_;
};

// The failure that opening the bulletin `name` for output would raise, as
// far as it can be told without making anything.
void CheckBulletin(const std::string& name, CheckReport& report) {
  support::FailurePlaceScope place(
      {.subject = &kBulletinSubject, .name = name});
  try {
    support::ProbeOutput(name);
  } catch (const support::RaisedFailure& failure) {
    NoteFailure(report, failure);
  }
}

std::string CheckWarningLine(std::string_view kind,
                             const support::SaidWarning& warning) {
  return std::string(kind) + " [" +
         std::string(support::WarningName(warning.warning)) +
         "]: " + warning.text;
}

[[noreturn]] void CheckBoard(const RunSettings& settings) {
  support::SilenceConsole(true);
  std::vector<support::SaidWarning> warnings;
  support::CollectWarnings(&warnings);
  std::string bulletinNumber = support::CommandTail(settings.tail);
  if (bulletinNumber.empty())
    bulletinNumber = "0";
  BeginSideOutputs(settings.sideOutputs, true, bulletinNumber);
  bool areaListFound = support::EntryExists(kAreaListName) != 0;
  support::WarnAll("", support::LookupFindings());
  if (!areaListFound) {
    support::PrintReportLine(std::string(kAreaListName) + " (" +
                             support::HostPathOf(kAreaListName) +
                             "): not found; this is no board's folder");
    support::EndRun(kMissingConfigurationStatus);
  }
  CheckReport report;
  OpenAreaList();
  CheckBulletin("DISPLAY\\BULL" + bulletinNumber + ".ANS", report);
  if (report.failures.empty())
    CheckBulletin("DISPLAY\\BULL" + bulletinNumber + ".ASC", report);
  CheckOfAreas areas(report);
  try {
    WalkBoard({.hostPaths = true, .keepGoing = true, .jobs = settings.jobs},
              areas);
  } catch (const support::RaisedFailure& failure) {
    // A failure in the area list ends the check, as it ends a run.
    NoteFailure(report, failure);
  }
  WarnOfLfAreaList(areas.records);
  support::CollectWarnings(nullptr);
  bool warned = false;
  for (const support::SaidWarning& warning : warnings)
    warned |= !warning.silenced;
  // With the JSON on the standard output, the JSON is the report.
  if (!JsonOnStandardOutput()) {
    support::PrintReportLine(
        " Area  Description                                   Files"
        "           Bytes");
    for (const std::string& row : report.rows)
      support::PrintReportLine(row);
    for (const support::SaidWarning& warning : warnings)
      if (!warning.silenced)
        support::PrintReportLine(CheckWarningLine("warning", warning));
    for (const std::string& failure : report.failures)
      support::PrintReportLine("failure: " + failure);
    // Acknowledged, but not hidden from a sysop who looks.
    for (const support::SaidWarning& warning : warnings)
      if (warning.silenced)
        support::PrintReportLine(CheckWarningLine("silenced", warning));
  }
  int sideFailure = WriteSideOutputs(report.totals, report.failures);
  if (report.firstFailure != 0)
    support::GiveUpRun(report.firstFailure);
  if (sideFailure != 0)
    support::GiveUpRun(sideFailure);
  support::GiveUpRun(warned ? kStrictStatus : 0);
}

}  // namespace

void RunDriver(const RunSettings& settings) {
  if (settings.check)
    CheckBoard(settings);
  support::SilenceConsole(settings.quiet);
  std::string bulletinNumber = support::CommandTail(settings.tail);
  if (bulletinNumber.empty())
    bulletinNumber = "0";
  BeginSideOutputs(settings.sideOutputs, false, bulletinNumber);
  support::SetTextColour(kBannerColour);
  PrintText(kBanner1, LineEnd::Yes);
  PrintText(kBanner2, LineEnd::Yes);
  support::SetTextColour(kTextColour);
  PrintText("", LineEnd::Yes);

  const ColourTable colours = BuildColourTable();

  bool areaListFound = support::EntryExists(kAreaListName) != 0;
  // The board's own folders may have DOSBox short names too.
  support::WarnAll("", support::LookupFindings());
  if (!areaListFound) {
    // Not a good run: a quiet one still says what is missing.
    support::SilenceConsole(JsonOnStandardOutput());
    PrintText(kMissingConfiguration, LineEnd::Yes);
    support::Notice(MissingAreaListText());
    NoteFailedRun();
    support::EndRun(kMissingConfigurationStatus);
  }
  OpenAreaList();
  const std::string colourName = "DISPLAY\\BULL" + bulletinNumber + ".ANS";
  const std::string plainName = "DISPLAY\\BULL" + bulletinNumber + ".ASC";
  support::FailurePlaceScope place(
      {.subject = &kBulletinSubject, .name = colourName});
  support::SetOutputFileSubject(&kBulletinSubject);
  support::OpenForOutput(colourName, kColourBulletinFile);
  place.SetName(plainName);
  support::OpenForOutput(plainName, kPlainBulletinFile);
  support::WarnAll("", support::LookupFindings());
  place.SetName(colourName);
  WriteHeaderBlock(colours);

  RunOfAreas areas(colours);
  WalkSummary walk = WalkBoard(
      {.hostPaths = SideHostPathsWanted(), .jobs = settings.jobs}, areas);
  WarnOfLfAreaList(walk.records);
  if (support::StrictWarningCount() > 0) {
    support::Notice(
        "--strict: " + std::to_string(support::StrictWarningCount()) +
        " warning(s), so no bulletin was written");
    NoteFailedRun();
    support::GiveUpRun(kStrictStatus);
  }

  support::CloseFile(kAreaListFile);
  ReturnToColumnOne();
  PrintText(kTotalsNotice, LineEnd::Yes);
  WriteTotalsBlock(colours, FormatTotals(areas.totals));
  NoteFooterMoment();
  WriteFooterBlock(colours);
  support::CloseFile(kColourBulletinFile);
  support::CloseFile(kPlainBulletinFile);
  PrintText("Done!   The files BULL" + bulletinNumber + ".ANS and BULL" +
                bulletinNumber + ".ASC have been created and",
            LineEnd::Yes);
  PrintText("are in the DISPLAY\\ directory.", LineEnd::Yes);
  support::EndRun(WriteSideOutputs(areas.totals));
}

}  // namespace irtall::bulletin
