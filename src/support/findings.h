// SPDX-License-Identifier: MIT
// Findings for the sysop on the host, apart from the DOS console: warnings
// and notices, one line each, "irtall: ..." in UTF-8 on the standard error.
//
// How to use it:
//   support::Warn("area 3 (" + support::HostText(description) + "): ...");
// says a warning at once and counts it (--strict and --check look at the
// count). Texts that come from the board are code page 437: pass them through
// HostText. Work that may run apart from the run's own order (an area's
// tally) does not call Warn: it gives its findings back as data, a
// `Findings`, with its result, and the run says them with WarnAll in area
// order. Notice says a line that is no warning and counts for nothing.
// Every line goes out after the console has written what it holds, so that
// a log of both streams reads in order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"
#include "support/files.h"

namespace irtall::support {

// Finding texts, UTF-8, without the "irtall: " in front or a line end.
using Findings = std::vector<std::string>;

// Code page 437 bytes as UTF-8, control bytes as their PC glyphs.
std::string HostText(std::string_view cp437);
// Says `text` as a warning and counts it.
void Warn(std::string_view text);
// Each of `findings`, in order, with `lead` in front of each.
void WarnAll(std::string_view lead, const Findings& findings);
// Says `text`; not counted.
void Notice(std::string_view text);
// The warnings said so far.
int WarningCount();
// Why no entry has the DOS name `name`, and where the run looked on the
// host.
Findings WhyNoEntry(std::string_view name);
// The host path of the DOS name `name`, as far as the host has it.
std::string HostPathOf(std::string_view name);

// The CRs and LFs before the first SUB of a file's first 64 KiB.
struct LineEnds {
  std::size_t crs = 0;
  std::size_t lfs = 0;
};
LineEnds CountLineEnds(std::string_view firstBytes);
// The line ends of the open input file `fileNumber` while its block still
// holds every byte it has read (a file of one block); nothing otherwise.
std::optional<LineEnds> HeldLineEnds(int fileNumber);
std::optional<LineEnds> HeldLineEnds(InputFile& file);
// A finding when the file `name` looks as if its lines end in LF alone (no
// CR, or far fewer CRs than LFs in its first 64 KiB), which the board reads
// as lines run together; nothing otherwise. The line ends are `held` where
// they were counted already, else the file is read again.
std::optional<std::string> LfLineEndFinding(
    std::string_view name, std::optional<LineEnds> held = std::nullopt);

// The notes of the name lookups made on this thread since it last asked (a
// DOSBox short name that more than one host name may have, host names that
// share a DOS name), not told yet: work done apart from the run's order
// keeps them so, and the run tells them in its order.
using LookupNotes = std::vector<host::LookupNote>;
LookupNotes TakeLookupNotes();
// The texts of those of `notes` that were not told before in the run, which
// are told from now on: each doubt is told once a run.
Findings TellLookupNotes(const LookupNotes& notes);
// TellLookupNotes(TakeLookupNotes()), for lookups made in the run's order.
Findings LookupFindings();

// Writes `line` and a line end on the standard output, after what the
// console holds: the report of a check, UTF-8.
void PrintReportLine(std::string_view line);
// Raises what opening `name` for output would raise where the host shows
// it without making anything: a name DOS refuses, a missing folder.
void ProbeOutput(std::string_view name);

// While `sink` is set, warnings are counted and kept there in place of
// being written (a check prints them itself); nullptr writes them again.
void CollectWarnings(Findings* sink);

}  // namespace irtall::support
