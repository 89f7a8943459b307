// SPDX-License-Identifier: MIT
// Findings for the sysop on the host, apart from the DOS console: warnings
// and notices, one line each, "irtall: ..." in UTF-8 on the standard error.
//
// How to use it:
//   support::Warn(support::Warning::WideRow, "area 3 (...): ...", 3);
// says a warning under its name ("irtall: warning [wide-row]: area 3 ...")
// and counts it, unless the sysop silenced that name for that area
// (--ignore): a silenced warning is not written and counts for nothing, but
// a check lists it apart. Texts that come from the board are code page 437:
// pass them through HostText. Work that may run apart from the run's own
// order (an area's tally) does not call Warn: it gives its findings back as
// data, `Findings`, with its result, and the run says them with WarnAll in
// area order. Notice says a line that is no warning and counts for nothing.
// Every line goes out after the console has written what it holds, and on a
// line of its own in a log of both streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/name_lookup.h"
#include "support/files.h"

namespace irtall::support {

// Every warning irtall gives, each with a stable name (WarningName) that
// the sysop silences it by. The names of the table in findings.cc, and the
// manual's list, follow this order.
enum class Warning : unsigned char {
  LineEnds,        // line-ends: a list whose lines end in LF alone
  ShiftedSizes,    // shifted-sizes: size fields out of their columns
  WideRow,         // wide-row: a row that wraps on an 80-column screen
  NoList,          // no-list: the area's folder holds no FILES.BBS
  UnmappedDrive,   // unmapped-drive: the list's drive is not mapped
  DiskImage,       // disk-image: the list's drive is a DOSBox disk image
  MissingFolder,   // missing-folder: a folder on the way does not exist
  ClosedFolder,    // closed-folder: a folder on the way may not be searched
  BadName,         // bad-name: the list's name is no valid DOS name
  HostTwins,       // host-twins: host names that share one DOS name
  ShortNames,      // short-names: a DOSBox short name of several host names
  BulletinFiles,   // bulletin-files: a work file, mode or owner not as meant
  NoLock,          // no-lock: the DISPLAY folder cannot be locked
  LinkedBulletin,  // linked-bulletin: a bulletin that is a symbolic link
};
inline constexpr int kWarningKinds = 14;

// A set of warnings, one bit each (bit 1 << Warning).
using WarningSet = std::uint32_t;
inline constexpr WarningSet kAllWarnings = (WarningSet{1} << kWarningKinds) - 1;
constexpr WarningSet SetOf(Warning warning) {
  return WarningSet{1} << static_cast<unsigned>(warning);
}
// The warnings an area gets no row for, named together as "no-row".
inline constexpr WarningSet kNoRowWarnings =
    SetOf(Warning::NoList) | SetOf(Warning::UnmappedDrive) |
    SetOf(Warning::DiskImage) | SetOf(Warning::MissingFolder) |
    SetOf(Warning::ClosedFolder) | SetOf(Warning::BadName);

// "line-ends" and the like.
std::string_view WarningName(Warning warning);
// What the warning means, a line for --help and the manual.
std::string_view WarningMeaning(Warning warning);
// The warnings a name given by the sysop stands for: one warning's name, or
// "no-row" for all of kNoRowWarnings; 0 for a name that is none of these.
WarningSet WarningsNamed(std::string_view name);
// Every name WarningsNamed takes, separated by ", ", for an error line.
std::string WarningNames();

// What the sysop said of the warnings: each silence names warnings and the
// areas it holds for (none: every area, and the warnings of no area).
struct WarningSilence {
  WarningSet warnings = 0;
  std::vector<std::int32_t> areas;
};
struct WarningRules {
  std::vector<WarningSilence> silences;  // --ignore
  WarningSet strict = 0;                 // --strict: these fail the run
};
// Parses the value of --ignore, NAME[:AREA[,AREA...]] (an area a number or
// a range N-M), into `silence`; gives an error line instead, or "".
std::string ParseWarningSilence(std::string_view text, WarningSilence& silence);
// Parses NAME[,NAME...] into `warnings`; an error line instead, or "".
std::string ParseWarningList(std::string_view text, WarningSet& warnings);
// The rules every later warning is said under.
void SetWarningRules(WarningRules rules);

// A finding of a tally or a lookup: the warning it is, and its text, UTF-8,
// without the "irtall: " in front or a line end.
struct Finding {
  Warning warning;
  std::string text;
};
using Findings = std::vector<Finding>;

// A warning as said: its area, when it is an area's.
struct SaidWarning {
  Warning warning;
  std::optional<std::int32_t> area;
  std::string text;
  bool silenced = false;
};

// Code page 437 bytes as UTF-8, control bytes as their PC glyphs.
std::string HostText(std::string_view cp437);
// Says `text` as the warning `warning`, of the area `area` when it is an
// area's, and counts it; a silenced one is neither written nor counted.
void Warn(Warning warning, std::string_view text,
          std::optional<std::int32_t> area = std::nullopt);
// Each of `findings`, in order, with `lead` in front of each.
void WarnAll(std::string_view lead, const Findings& findings,
             std::optional<std::int32_t> area = std::nullopt);
// Says `text`; not counted.
void Notice(std::string_view text);
// The warnings said so far, silenced ones not counted.
int WarningCount();
// Of those, the ones the rules' `strict` covers.
int StrictWarningCount();
// `observer` hears every warning said from now on, silenced ones too, as
// well as its being written or kept; an empty one hears none.
void ObserveWarnings(std::function<void(const SaidWarning&)> observer);
// Why no entry has the DOS name `name`, and where the run looked on the
// host.
Findings WhyNoEntry(std::string_view name);
// Why no entry has the DOS name `name`, as a clause ("the folder /srv/bbs
// holds no AREAS"); "" when it has one.
std::string WhyNotFound(std::string_view name);
// The host path of the DOS name `name`, as far as the host has it.
std::string HostPathOf(std::string_view name);
// The same for a name whose file the run has just found and opened, at
// less cost.
std::string FoundHostPathOf(std::string_view name);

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
// The line ends of the first 64 KiB of the file `name`, read again; nothing
// when it cannot be read.
std::optional<LineEnds> ReadLineEnds(std::string_view name);
// True when `ends` look like lines that end in LF alone: no CR, or far fewer
// CRs than LFs.
bool EndInLfAlone(const LineEnds& ends);
// A finding when the file `name` looks as if its lines end in LF alone (no
// CR, or far fewer CRs than LFs in its first 64 KiB), which the board reads
// as lines run together; nothing otherwise. The line ends are `held` where
// they were counted already, else the file is read again.
std::optional<Finding> LfLineEndFinding(
    std::string_view name, std::optional<LineEnds> held = std::nullopt);

// The notes of the name lookups made on this thread since it last asked (a
// DOSBox short name that more than one host name may have, host names that
// share a DOS name), not told yet: work done apart from the run's order
// keeps them so, and the run tells them in its order.
using LookupNotes = std::vector<host::LookupNote>;
LookupNotes TakeLookupNotes();
// The lookups of this thread start afresh for a piece of work of their own:
// what earlier ones left is none of its business.
void BeginLookups();
// The texts of those of `notes` that were not told before in the run, which
// are told from now on: each doubt is told once a run.
Findings TellLookupNotes(const LookupNotes& notes);
// TellLookupNotes(TakeLookupNotes()), for lookups made in the run's order.
Findings LookupFindings();

// Writes `line` and a line end on the standard output, after what the
// console holds: the report of a check, UTF-8. When it cannot be written
// (a full disk) the run ends with status 1.
void PrintReportLine(std::string_view line);
// Raises what opening `name` for output would raise where the host shows
// it without making anything: a name DOS refuses, a missing folder.
void ProbeOutput(std::string_view name);

// While `sink` is set, warnings are counted and kept there in place of
// being written, silenced ones too (a check prints them itself); nullptr
// writes them again.
void CollectWarnings(std::vector<SaidWarning>* sink);

}  // namespace irtall::support
