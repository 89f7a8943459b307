// SPDX-License-Identifier: MIT
#include "bulletin/drive_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bulletin/area_list.h"
#include "host/file_system.h"
#include "host/process.h"
#include "host/terminal.h"
#include "support/console.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/text_input.h"

namespace irtall::bulletin {

namespace {

constexpr std::string_view kFileListName = "FILES.BBS";

// The table is output asked for: a write that fails ends the run with 1.
void Say(const std::string& line) {
  if (std::optional<std::string> problem =
          host::WriteStandardOutputChecked(line + "\n")) {
    host::WriteStandardError("irtall: write error: " + *problem + "\n");
    host::EndProcess(1);
  }
}

void ShowDrives() {
  Say("Drives:");
  for (const host::DriveDescription& drive : host::DescribeDrives()) {
    std::string line = std::string("  ") + drive.letter + ":  ";
    if (drive.folder.empty())
      line += "a disk image  (" + drive.source + "; irtall cannot read it)";
    else
      line +=
          drive.folder + "  (" + drive.source +
          (drive.ready ? ")" : "; the folder does not exist: Disk not ready)");
    Say(line);
  }
  char current = host::CurrentDrive();
  std::string directory =
      std::string(1, current) + ":" + host::CurrentDirectory(current);
  std::string where = support::HostPathOf(directory);
  // The root has no entry of its own to be found.
  bool there = host::CurrentDirectory(current) == "\\" ||
               support::EntryExists(directory) != 0;
  Say("Current directory: " + directory + "  (" +
      (where.empty() ? "not on a mapped drive" : where) +
      (there ? ")" : "; the folder does not exist)"));
  for (const std::string& finding : support::LookupFindings())
    Say("  " + finding);
}

// One area: its number, description and list, and where the list is.
void ShowArea(std::int64_t areaNumber, const AreaRecord& record) {
  std::string listName = support::Join(record.directory, kFileListName);
  bool found = support::EntryExists(listName) != 0;
  Say("  " + std::to_string(areaNumber) + "  " +
      support::HostText(support::TrimRight(record.description)) + "  " +
      support::HostText(listName));
  support::Findings notes = support::LookupFindings();
  if (found)
    Say("      " + support::HostPathOf(listName));
  else
    for (const std::string& finding : support::WhyNoEntry(listName))
      notes.push_back(finding);
  for (const std::string& note : notes)
    Say("      " + note);
}

}  // namespace

void ShowDriveTable() {
  ShowDrives();
  if (support::EntryExists(kAreaListName) == 0) {
    Say("Areas: there is no " + std::string(kAreaListName) + " (" +
        support::HostPathOf(kAreaListName) + ")");
    host::EndProcess(0);
  }
  Say("Areas of " + std::string(kAreaListName) + " (" +
      support::HostPathOf(kAreaListName) + "):");
  support::FailurePlaceScope place(
      {.subject = support::Subject::AreaList, .name = kAreaListName});
  support::OpenForInput(kAreaListName, kAreaListFile);
  AreaRecord record;
  for (std::int64_t areaNumber = 1;; ++areaNumber) {
    place.SetDetail("record " + std::to_string(areaNumber) + " (lines " +
                    std::to_string(areaNumber * 3 - 2) + "-" +
                    std::to_string(areaNumber * 3) + ")");
    ReadDescription(record);
    if (support::AtEndOfFile(kAreaListFile))
      break;
    ReadAreaFields(record);
    ShowArea(areaNumber, record);
    if (support::AtEndOfFile(kAreaListFile))
      break;
  }
  support::CloseFile(kAreaListFile);
  host::EndProcess(0);
}

}  // namespace irtall::bulletin
