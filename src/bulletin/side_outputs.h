// SPDX-License-Identifier: MIT
// The files a run writes besides its bulletins (--json, --html, --metrics):
// the tally gathered as the run takes its areas, and the files put in place
// only once the bulletins are, so that they never tell another run's
// figures. A failed run leaves them as they were, but for the metrics,
// which keep their last good figures and say that the run failed.
#pragma once

#include <string>

#include "bulletin/board_walk.h"
#include "bulletin/file_tally.h"

namespace irtall::bulletin {

// Where each goes: a host path, "" for none; the JSON may be "-", the
// standard output.
struct SideOutputPaths {
  std::string json;
  std::string html;
  std::string metrics;
};

// Starts the gathering for a run, or for a check (`check`), of the bulletin
// number `bulletin`. With the JSON on the standard output, the console says
// nothing and a failure is reported on the standard error only.
void BeginSideOutputs(const SideOutputPaths& paths, bool check,
                      const std::string& bulletin);
// Whether the standard output carries the JSON.
bool JsonOnStandardOutput();
// Whether the areas taken should carry their lists' host paths
// (WalkOptions::hostPaths), which the JSON has: the walk's workers then
// find them, not the run's thread.
bool SideHostPathsWanted();
// An area as the run (or the check) takes it from the walk.
void TakeSideArea(const WalkedArea& area);
// Just before the footers: the moment they tell.
void NoteFooterMoment();
// Once the bulletins are in place (or a check has read the board): writes
// each file. A file that cannot be written is said on the standard error,
// the others are written still; gives the first one's failure number, 0 when
// all were written.
int WriteSideOutputs(const GrandTotals& totals,
                     const std::vector<std::string>& failures = {});
// After a failure, before the run ends: the metrics say the run failed.
void NoteFailedRun();

}  // namespace irtall::bulletin
