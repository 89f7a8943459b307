// SPDX-License-Identifier: MIT
// The run: banner, bulletin number, the area records one by one, totals,
// footer and the closing message.
#pragma once

#include <string>
#include <vector>

#include "bulletin/side_outputs.h"

namespace irtall::bulletin {

struct RunSettings {
  // The words that form the bulletin number.
  std::vector<std::string> tail;
  // Nothing on the standard output after a good run.
  bool quiet = false;
  // Reads the board and reports, on the standard output, what a run would
  // write and say; writes nothing. Ends with 0, 3 for warnings that are
  // not silenced, or the first failure's number. (Which warnings fail a
  // run is support::SetWarningRules's.)
  bool check = false;
  // The threads that work on areas; 0: as the board and the machine call
  // for, at most 8.
  int jobs = 0;
  // The tally's files besides the bulletins.
  SideOutputPaths sideOutputs;
};

// Carries out the whole run and ends the process; a failure raised inside
// reaches the caller.
[[noreturn]] void RunDriver(const RunSettings& settings);

}  // namespace irtall::bulletin
