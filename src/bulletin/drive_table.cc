// SPDX-License-Identifier: MIT
#include "bulletin/drive_table.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/area_list.h"
#include "bulletin/board_walk.h"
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

void Say(const std::string& line) {
  host::WriteStandardOutput(line + "\n");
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
  }
};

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
  OpenAreaList();
  AreaLists areas;
  WalkBoard({.work = AreaWork::Lookup, .hostPaths = true}, areas);
  support::CloseFile(kAreaListFile);
  host::EndProcess(0);
}

}  // namespace irtall::bulletin
