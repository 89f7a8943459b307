// SPDX-License-Identifier: MIT
#include "bulletin/drive_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/area_list.h"
#include "bulletin/board_walk.h"
#include "host/drive_map.h"
#include "host/drive_report.h"
#include "host/name_explanation.h"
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

// The table is output asked for: a write that fails ends the run with 1.
void Say(const std::string& line) {
  if (std::optional<std::string> problem =
          host::WriteStandardOutputChecked(line + "\n")) {
    host::WriteStandardError("irtall: write error: " + *problem + "\n");
    host::EndProcess(1);
  }
}

// Whether the folder of drive `letter` is there, or it has none to miss.
bool DriveFolderThere(char letter) {
  for (const host::DriveDescription& drive : host::DescribeDrives())
    if (drive.letter == letter)
      return drive.folder.empty() || drive.ready;
  return true;
}

char DriveOf(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && name[0] >= 'a' && name[0] <= 'z')
    return static_cast<char>(name[0] - 'a' + 'A');
  return name.size() >= 2 && name[1] == ':' ? name[0] : host::CurrentDrive();
}

// The lines of an area whose lookup failed: on a drive whose folder is
// missing, where a run would end in the report Disk not ready, the table
// says so and goes on.
std::vector<std::string> FailureLines(const WalkedArea& area) {
  std::vector<std::string> lines;
  if (DriveFolderThere(DriveOf(area.listName)))
    return {support::FailureContext(*area.failure)};
  for (const support::Finding& finding : support::WhyNoEntry(area.listName))
    lines.push_back(finding.text);
  return lines;
}

void ShowDrives(const std::optional<std::string>& placeProblem) {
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
  if (placeProblem) {
    Say("Current directory: none: " + *placeProblem);
    return;
  }
  char current = host::CurrentDrive();
  std::string directory =
      std::string(1, current) + ":" + host::CurrentDirectory(current);
  std::string where = support::HostPathOf(directory);
  bool ready = DriveFolderThere(current);
  // The root has no entry of its own to be found.
  bool there = ready && (host::CurrentDirectory(current) == "\\" ||
                         support::EntryExists(directory) != 0);
  Say("Current directory: " + directory + "  (" +
      (where.empty() ? "not on a mapped drive" : where) +
      (there   ? ")"
       : ready ? "; the folder does not exist)"
               : "; the folder of its drive does not exist)"));
  for (const support::Finding& finding : support::LookupFindings())
    Say("  " + finding.text);
}

// Each area: its number, description and list, and where the list is or
// why it has none.
class AreaLists : public AreaConsumer {
  void Take(WalkedArea& area) override {
    Say("  " + std::to_string(area.number) + "  " +
        support::HostText(support::TrimRight(area.record.description)) + "  " +
        support::HostText(area.listName));
    if (area.found)
      Say("      " + area.listPath);
    for (const support::Finding& note : area.findings)
      Say("      " + note.text);
    if (area.failure)
      for (const std::string& line : FailureLines(area))
        Say("      " + line);
  }
};

}  // namespace

void ShowDriveTable(const std::optional<std::string>& placeProblem) {
  ShowDrives(placeProblem);
  char current = host::CurrentDrive();
  if (placeProblem || !DriveFolderThere(current)) {
    Say("Areas: not looked for: " +
        (placeProblem
             ? std::string("there is no current directory")
             : std::string(kAreaListName) + " is on the current drive " +
                   current + ":, whose folder " + host::DriveFolder(current) +
                   " does not exist"));
    host::EndProcess(0);
  }
  if (support::EntryExists(kAreaListName) == 0) {
    Say("Areas: there is no " + std::string(kAreaListName) + " (" +
        support::HostPathOf(kAreaListName) + ")");
    host::EndProcess(0);
  }
  Say("Areas of " + std::string(kAreaListName) + " (" +
      support::HostPathOf(kAreaListName) + "):");
  OpenAreaList();
  AreaLists areas;
  WalkBoard({.work = AreaWork::Lookup, .hostPaths = true, .keepGoing = true},
            areas);
  support::CloseFile(kAreaListFile);
  host::EndProcess(0);
}

}  // namespace irtall::bulletin
