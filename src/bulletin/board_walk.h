// SPDX-License-Identifier: MIT
// The walk over the board: the records of the area list one by one, each
// area's list looked up and tallied, handed to a mode in area order. The
// run, --check, --drives and every other mode that goes through the areas
// are consumers of this walk; none reads the records itself.
//
// How a mode uses it:
//   class MyMode : public AreaConsumer {
//     void Begin(const AreaStart& start) override { ... }  // progress line
//     void Take(WalkedArea& area) override { ... }  // row, report, ...
//   };
//   OpenAreaList();                // file 3, where the mode wants it opened
//   MyMode mode;
//   WalkSummary summary = WalkBoard({.work = AreaWork::Tally}, mode);
// Both calls come on the calling thread, in area order, whatever the jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bulletin/area_list.h"
#include "bulletin/file_tally.h"
#include "support/failure.h"
#include "support/findings.h"

namespace irtall::bulletin {

// How much the walk does for each area.
enum class AreaWork {
  Lookup,  // tells whether the list is there, and where; opens nothing
  Tally,   // looks the list up, opens it and tallies it
};

struct WalkOptions {
  AreaWork work = AreaWork::Tally;
  // Also the host path of each area's list (WalkedArea::listPath).
  bool hostPaths = false;
  // A failure in an area's list (its lookup, open or tally) is handed to the
  // consumer with the area and the walk goes on; else it ends the walk,
  // raised in area order. A failure in the area list ends the walk always.
  bool keepGoing = false;
  // The threads that may work on areas ahead of their turn; 0: the default
  // for this machine and board, 1: the calling thread alone.
  int jobs = 1;
};

// What the walk gives once it is through.
struct WalkSummary {
  // The records walked (areas handed over).
  std::int64_t records = 0;
};

// An area whose record's description has been read.
struct AreaStart {
  std::int32_t number = 0;
  const AreaRecord& record;  // the description only
};

// An area as the walk hands it over.
struct WalkedArea {
  // 1, 2, ...; wraps like the 32-bit count it is.
  std::int32_t number = 0;
  AreaRecord record;
  // The DOS name of the list: the record's folder joined with FILES.BBS.
  std::string listName;
  // Some directory entry has the list's name.
  bool found = false;
  // With WalkOptions::hostPaths: the host path of the list, as far as the
  // host has it (see support::HostPathOf).
  std::string listPath;
  // With AreaWork::Tally: the list's tally; none when the area has no row.
  std::optional<AreaTally> tally;
  // Why the area has no row, when it has none; among the findings too.
  std::optional<std::string> noRow;
  // What the sysop should hear of the area, in order: its lookups' notes,
  // the no-row reason or what looks wrong in its list. Said by the mode
  // (SayAreaFindings), or kept, as it likes.
  support::Findings findings;
  // With WalkOptions::keepGoing: the failure met in the area's list; then
  // there is no tally.
  std::optional<support::RaisedFailure> failure;
};

// Work on the indexes [begin, end) of a consumer's area.
using PartWork = std::function<void(std::size_t begin, std::size_t end)>;

class WalkWorkers;

class AreaConsumer {
 public:
  virtual ~AreaConsumer() = default;
  // The area's description has been read: a run shows its progress line.
  virtual void Begin(const AreaStart&) {}
  // The area, worked on: the mode does with it what it does.
  virtual void Take(WalkedArea& area) = 0;

 protected:
  // From Take: runs work(begin, end) over the parts of [0, count), on the
  // walk's workers and this thread at once, each part touching only its own
  // indexes; returns once all are done, raising the first failure in part
  // order.
  void RunInParts(std::size_t count, const PartWork& work);

 private:
  friend WalkSummary WalkBoard(const WalkOptions& options,
                               AreaConsumer& consumer);
  WalkWorkers* workers_ = nullptr;  // during the walk
};

// Opens the area list as file 3, naming it in a failure.
void OpenAreaList();
// Walks the records of file 3 from where it stands to the end of the list,
// handing each area to `consumer`; raises the first failure in area order
// (unless keepGoing keeps it with its area), after the areas before it were
// taken and nothing of a later one was. Leaves file 3 open.
WalkSummary WalkBoard(const WalkOptions& options, AreaConsumer& consumer);

// "area 3 (Games): ", the lead of a line said of an area.
std::string AreaLead(std::int32_t number, std::string_view description);
// Says the area's findings as warnings, each led by the area.
void SayAreaFindings(const WalkedArea& area);
// Warns when the area list looks as if its lines end in LF alone, which a
// walk of one record or none (`records`) may tell of.
void WarnOfLfAreaList(std::int64_t records);

}  // namespace irtall::bulletin
