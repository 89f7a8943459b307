// SPDX-License-Identifier: MIT
#include "run/board.h"

#include <cstdio>
#include <filesystem>

namespace irtall::testing_util {

// Holds the fixed texts and the board fixture shared by the whole-run tests. A Board keeps its
// files in its own folder: tests fill in the lists, call Run, and then read the bulletins from
// DISPLAY.
const std::string kBannerOutput =
    "Item Rack TALLyworks V1.0H/082893 by Orrin Tesselbrak\r\n"
    "Item Rack tallyworks bulletin generator for Quillnetix 1.25A\r\n"
    "\r\n";
const std::string kBlanking = "Working on file area:" + std::string(54, ' ');
const std::string kTotalsNotice =
    "Creating Totals Line....." + std::string(48, ' ');

std::string EntryLine(std::string_view name, long long size,
                      std::string_view description) {
  char line[128];
  // The name is cut or padded to 12 columns, the size ends in column 21 and the description starts
  // in 23. A view need not end in a null, hence the string copy and the explicit length; a line
  // over 127 characters is cut.
  std::snprintf(line, sizeof line, "%-12.12s %8lld %.*s",
                std::string(name).c_str(), size,
                static_cast<int>(description.size()), description.data());
  return line;
}

Board::Board() {
  std::filesystem::create_directories(folder_ / "DISPLAY");
}

void Board::SetAreaList(std::string_view bytes) {
  WriteFile(folder_ / "AREAS/FAREA1.BBS", bytes);
}

void Board::SetFileList(std::string_view relative, std::string_view bytes) {
  WriteFile(folder_ / relative, bytes);
}

std::string Board::ColourBulletin(std::string_view number) const {
  return ReadFile(folder_ / ("DISPLAY/BULL" + std::string(number) + ".ANS"));
}

std::string Board::PlainBulletin(std::string_view number) const {
  return ReadFile(folder_ / ("DISPLAY/BULL" + std::string(number) + ".ASC"));
}

void Board::WriteOldBulletins() const {
  WriteFile(folder_ / "DISPLAY/BULL0.ANS", kOldColour);
  WriteFile(folder_ / "DISPLAY/BULL0.ASC", kOldPlain);
}

RunResult Board::Run(std::vector<std::string> arguments,
                     std::map<std::string, std::string> environment) const {
  // emplace leaves a value the caller has set, so a test can choose its own date.
  environment.emplace("SOURCE_DATE_EPOCH", "763679265");
  return RunIrtall({.arguments = std::move(arguments),
                    .directory = folder_.path(),
                    .environment = std::move(environment)});
}

}  // namespace irtall::testing_util
