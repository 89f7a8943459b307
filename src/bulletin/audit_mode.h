// SPDX-License-Identifier: MIT
// --audit: every area's file list against the files in its folder, read as
// a run reads the board, nothing written anywhere.
#pragma once

#include <string>
#include <vector>

namespace irtall::bulletin {

struct AuditSettings {
  // The words of the bulletin number: taken, and not used.
  std::vector<std::string> tail;
  // With the lines that would make each list agree with its folder.
  bool hints = false;
  // The report as one JSON document.
  bool json = false;
  // The drives come from a DOSBox configuration: long host names are known
  // by DOSBox's short names.
  bool dosbox = false;
  // The threads that tally areas; 0: the default.
  int jobs = 0;
};

// Prints the audit's report on the standard output and ends the process:
// 0 when every list agrees with its folder, 3 with any finding, the first
// failure's number when part of the board cannot be read, 1 when there is
// no area list.
[[noreturn]] void AuditBoard(const AuditSettings& settings);

}  // namespace irtall::bulletin
