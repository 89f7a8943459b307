// SPDX-License-Identifier: MIT
#include "support/findings.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "host/drive_map.h"
#include "host/drive_report.h"
#include "host/file_reading.h"
#include "host/name_explanation.h"
#include "host/name_lookup.h"
#include "host/process.h"
#include "host/terminal.h"
#include "support/code_page.h"
#include "support/console.h"
#include "support/failure.h"
#include "support/file_names.h"
#include "support/shown_text.h"
#include "support/text_input.h"

namespace irtall::support {

namespace {

// Warnings run through Warn, which checks them against the silences, counts them, shows them to
// the observer and then keeps them in the sink or writes them to standard error. The lookup and
// line-end checks only build findings as data; nothing is said until a caller hands these to Warn
// or WarnAll. Rules, counters, sink and observer are shared by the whole file and have no lock, so
// warnings belong on one thread, while the record of told lookup notes has its own mutex.
// SetWarningRules comes before the first Warn, because a warning already said is not judged again.
struct WarningRow {
  Warning warning;
  std::string_view name;
  std::string_view meaning;
};

// In the order of the enum.
constexpr WarningRow kWarningRows[] = {
    {Warning::LineEnds, "line-ends",
     "a list's lines end in LF alone: the board runs them together"},
    {Warning::ShiftedSizes, "shifted-sizes",
     "size fields out of columns 14-21: the bytes are wrong"},
    {Warning::WideRow, "wide-row",
     "an area's row wraps on a caller's 80-column screen"},
    {Warning::NoList, "no-list",
     "no row: the area's folder holds no file list"},
    {Warning::UnmappedDrive, "unmapped-drive",
     "no row: the drive of the area's list is not mapped"},
    {Warning::DiskImage, "disk-image",
     "no row: the drive of the area's list is a DOSBox disk image"},
    {Warning::MissingFolder, "missing-folder",
     "no row: a folder on the way to the list does not exist"},
    {Warning::ClosedFolder, "closed-folder",
     "no row: a folder on the way to the list may not be searched"},
    {Warning::BadName, "bad-name",
     "no row: the list's name is no valid DOS name"},
    {Warning::HostTwins, "host-twins",
     "host names differing in case only share one DOS name"},
    {Warning::ShortNames, "short-names",
     "a DOSBox short name that more than one host name may have"},
    {Warning::BulletinFiles, "bulletin-files",
     "a work file, a mode or owner, or an undo not as meant"},
    {Warning::NoLock, "no-lock",
     "the bulletins' folder cannot be locked against other runs"},
    {Warning::LinkedBulletin, "linked-bulletin",
     "a bulletin is a symbolic link; the link is replaced"},
};
// This checks the number of rows, not their order. WarningName and WarningMeaning index the table
// by the enum's value, so a new row must stand at the position of its enumerator.
static_assert(std::size(kWarningRows) == kWarningKinds);

// Not a row of the table: WarningsNamed tests for it before the rows, and WarningNames adds it
// after them.
constexpr std::string_view kNoRowName = "no-row";

WarningRules rules;
int warningCount = 0;
// Grows only together with warningCount, so it never exceeds it.
int strictCount = 0;
// Borrowed from the caller of CollectWarnings: the vector must live until another sink or nullptr
// is set.
std::vector<SaidWarning>* collected = nullptr;
std::function<void(const SaidWarning&)> observer;

// A silence applies when its set has the warning's bit and it lists either no areas or this one. A
// warning without an area is therefore silenced only by an entry without areas: under wide-row:3,
// WideRow for area 3 is silenced, but WideRow with no area is still said.
bool Silenced(Warning warning, std::optional<std::int32_t> area) {
  for (const WarningSilence& silence : rules.silences) {
    if ((silence.warnings & SetOf(warning)) == 0)
      continue;
    if (silence.areas.empty())
      return true;
    if (area && std::find(silence.areas.begin(), silence.areas.end(), *area) !=
                    silence.areas.end())
      return true;
  }
  return false;
}

// A whole number of 1 to 10 digits that fits an area number.
std::optional<std::int32_t> AreaNumber(std::string_view text) {
  // Ten digits keep the value below 10,000,000,000, so the 64-bit sum cannot overflow and the
  // range can wait until after the loop. 2147483648 passes here and is refused there.
  if (text.empty() || text.size() > 10)
    return std::nullopt;
  std::int64_t value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9')
      return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  if (value < 1 || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Areas of a range beyond this are surely a slip.
constexpr std::int64_t kMostSilencedAreas = 100000;

void Say(std::string_view text) {
  FlushConsole();
  // Below the progress line, not after it; the console goes back to column
  // 1 of its row before it writes again.
  std::string line = TakeConsoleMidRow() ? "\nirtall: " : "irtall: ";
  // Host paths and DOSBox lines are in it: shown, never obeyed.
  line += ShownText(text);
  line += '\n';
  host::WriteStandardError(line);
}

// Resolves the name against the current drive and folder. A name that does not resolve gives a
// default explanation and no raised failure, so callers have to cope with its unset fields.
host::NameExplanation Explained(std::string_view name) {
  char drive = host::CurrentDrive();
  ResolvedName resolved =
      ResolveNameAgainst(name, drive, host::CurrentDirectory(drive));
  if (resolved.failure != host::FailureNumber::None)
    return {};
  return host::ExplainName(resolved.name);
}

// The warning of an entry that is not there, by the step the lookup
// stopped at.
Warning NoRowWarning(const host::NameExplanation& where) {
  // There is no default case, so a compiler that warns of unhandled enumerators points here when a
  // step is added. Reason switches on the same steps and needs the new one too.
  switch (where.step) {
  case host::NameStep::Found:
  case host::NameStep::EntryMissing: return Warning::NoList;
  case host::NameStep::DriveUnmapped:
    // The drive letter is the first character of stepName, which must not be empty for this step.
    // An empty source means the drive is no disk image but simply has no mapping.
    return host::DiskImageSource(where.stepName.front()).empty()
               ? Warning::UnmappedDrive
               : Warning::DiskImage;
  case host::NameStep::DriveMissing:
  case host::NameStep::FolderMissing: return Warning::MissingFolder;
  case host::NameStep::FolderClosed: return Warning::ClosedFolder;
  case host::NameStep::NoName: return Warning::BadName;
  }
  return Warning::NoList;
}

std::string Reason(const host::NameExplanation& where) {
  // stepName is a DOS name in code page 437 and is converted here; stepPath goes into the texts as
  // it is.
  std::string step = HostText(where.stepName);
  switch (where.step) {
  case host::NameStep::Found: return "";
  case host::NameStep::DriveUnmapped:
    if (std::string image = host::DiskImageSource(step.front()); !image.empty())
      return "its drive " + step + " is a disk image in DOSBox (" + image +
             "), which irtall cannot read";
    // The variable's name takes the letter alone, the option takes the step whole: for E: the text
    // offers IRTALL_DRIVE_E=/path or --drive E:=/path.
    return "its drive " + step + " is not mapped; map it as IRTALL_DRIVE_" +
           step.substr(0, 1) + "=/path or --drive " + step + "=/path";
  case host::NameStep::DriveMissing:
    return "the folder mapped to its drive (" + where.stepPath +
           ") does not exist";
  case host::NameStep::FolderMissing:
    return "the folder " + step + " does not exist (" + where.stepPath + ")";
  case host::NameStep::FolderClosed:
    return "the folder " + where.stepPath + " may not be searched";
  case host::NameStep::EntryMissing:
    return "the folder " + where.stepPath + " holds no " + step;
  case host::NameStep::NoName: return "it is no valid DOS name";
  }
  return "";
}

}  // namespace

// The result can be longer than the input, since one byte above 127 becomes several in UTF-8:
// 0x81, a u with diaeresis, takes two.
std::string HostText(std::string_view cp437) {
  std::string text;
  for (char byte : cp437)
    AppendShownByte(text, byte, Charset::Utf8);
  return text;
}

// The index is not checked, so `warning` must be one of the enumerators. The view points into the
// constant table and stays valid for the whole run.
std::string_view WarningName(Warning warning) {
  return kWarningRows[static_cast<std::size_t>(warning)].name;
}

std::string_view WarningMeaning(Warning warning) {
  return kWarningRows[static_cast<std::size_t>(warning)].meaning;
}

// Names match exactly, case included. Each known name has at least one bit set, which is what
// leaves 0 free to mean an unknown one.
WarningSet WarningsNamed(std::string_view name) {
  if (name == kNoRowName)
    return kNoRowWarnings;
  for (const WarningRow& row : kWarningRows)
    if (row.name == name)
      return SetOf(row.warning);
  return 0;
}

std::string WarningNames() {
  std::string names;
  for (const WarningRow& row : kWarningRows) {
    names += names.empty() ? "" : ", ";
    names += row.name;
  }
  return names + ", " + std::string(kNoRowName);
}

// `text` between single quotes. Built by appending: g++ 12 at -O3 warns of
// an overlap inside operator+ on a temporary string that cannot happen.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  quoted.append(text);
  quoted += '\'';
  return quoted;
}

std::string UnknownWarning(std::string_view name) {
  return std::string("no warning is named ")
      .append(Quoted(name))
      .append("; the names are ")
      .append(WarningNames());
}

std::string ParseWarningSilence(std::string_view text,
                                WarningSilence& silence) {
  std::size_t colon = text.find(':');
  // Without a colon the position is npos, and substr then takes the whole text as the name.
  std::string_view name = text.substr(0, colon);
  // Assigning a fresh value also drops areas left from an earlier use. A later error can leave
  // some areas filled in, so `silence` counts only when "" is returned.
  silence = {.warnings = WarningsNamed(name)};
  if (silence.warnings == 0)
    return UnknownWarning(name);
  // Only a text without a colon leaves the areas empty, which Silenced reads as every area.
  // "wide-row:" goes on to the loop, where its empty item is refused.
  if (colon == std::string_view::npos)
    return "";
  std::string_view areas = text.substr(colon + 1);
  std::int64_t count = 0;
  for (;;) {
    std::string_view item = areas.substr(0, areas.find(','));
    std::size_t dash = item.find('-');
    std::optional<std::int32_t> first = AreaNumber(item.substr(0, dash));
    // A single number is a range of one: 6 gives 6 to 6, and 10-12 gives 10 to 12. "5-" and "-5"
    // fail because AreaNumber refuses an empty text.
    std::optional<std::int32_t> last = dash == std::string_view::npos
                                           ? first
                                           : AreaNumber(item.substr(dash + 1));
    if (!first || !last || *last < *first)
      return Quoted(text)
          .append(" wants area numbers or ranges after the name, as in ")
          .append(name)
          .append(":6 or ")
          .append(name)
          .append(":3,10-12");
    // Counted before anything is stored, so 1-2147483647 is refused without filling memory.
    // 3,10-12 counts 1 + 3 = 4; an area named twice counts twice.
    count += std::int64_t{*last} - *first + 1;
    if (count > kMostSilencedAreas)
      return Quoted(text)
          .append(" names more than ")
          .append(std::to_string(kMostSilencedAreas))
          .append(" areas; leave the areas out to silence it for all");
    // The counter is 64 bits wide because *last may be 2147483647, which a 32-bit counter could
    // not step past.
    for (std::int64_t area = *first; area <= *last; ++area)
      silence.areas.push_back(static_cast<std::int32_t>(area));
    // An item as long as the rest has no comma after it and is the last. "3," leaves an empty
    // rest, which the next round refuses.
    if (item.size() == areas.size())
      return "";
    areas.remove_prefix(item.size() + 1);
  }
}

// An empty text or a comma at the end yields an empty name, which is unknown and so an error.
// After an error `warnings` may hold the names read before it.
std::string ParseWarningList(std::string_view text, WarningSet& warnings) {
  warnings = 0;
  for (;;) {
    std::string_view name = text.substr(0, text.find(','));
    WarningSet named = WarningsNamed(name);
    if (named == 0)
      return UnknownWarning(name);
    warnings |= named;
    if (name.size() == text.size())
      return "";
    text.remove_prefix(name.size() + 1);
  }
}

void SetWarningRules(WarningRules given) {
  rules = std::move(given);
}

void Warn(Warning warning, std::string_view text,
          std::optional<std::int32_t> area) {
  SaidWarning said{.warning = warning,
                   .area = area,
                   .text = std::string(text),
                   .silenced = Silenced(warning, area)};
  // Strictness is looked at only for warnings that are not silenced. With wide-row strict and
  // wide-row:3 ignored, area 3 raises neither counter and area 4 raises both.
  if (!said.silenced) {
    ++warningCount;
    if ((rules.strict & SetOf(warning)) != 0)
      ++strictCount;
  }
  // The observer must come before the sink, because push_back moves `said` away.
  if (observer)
    observer(said);
  if (collected != nullptr)
    collected->push_back(std::move(said));
  else if (!said.silenced)
    Say("warning [" + std::string(WarningName(warning)) + "]: " + said.text);
}

void WarnAll(std::string_view lead, const Findings& findings,
             std::optional<std::int32_t> area) {
  for (const Finding& finding : findings)
    Warn(finding.warning, std::string(lead) + finding.text, area);
}

void Notice(std::string_view text) {
  Say(text);
}

int WarningCount() {
  return warningCount;
}

int StrictWarningCount() {
  return strictCount;
}

void ObserveWarnings(std::function<void(const SaidWarning&)> given) {
  observer = std::move(given);
}

// Gives one finding in any case: for an entry that does exist it would be NoList with an empty
// reason. Call it only after a lookup has failed.
Findings WhyNoEntry(std::string_view name) {
  host::NameExplanation where = Explained(name);
  Findings findings;
  std::string lead = HostText(name);
  if (!where.hostPath.empty())
    lead += " (" + where.hostPath + ")";
  findings.push_back({.warning = NoRowWarning(where),
                      .text = lead + ": no row: " + Reason(where)});
  return findings;
}

std::string WhyNotFound(std::string_view name) {
  return Reason(Explained(name));
}

std::string HostPathOf(std::string_view name) {
  return Explained(name).hostPath;
}

std::string FoundHostPathOf(std::string_view name) {
  char drive = host::CurrentDrive();
  ResolvedName resolved =
      ResolveNameAgainst(name, drive, host::CurrentDirectory(drive));
  if (resolved.failure != host::FailureNumber::None)
    return "";
  return host::FoundHostPath(resolved.name);
}

std::optional<LineEnds> ReadLineEnds(std::string_view name) {
  char drive = host::CurrentDrive();
  ResolvedName resolved =
      ResolveNameAgainst(name, drive, host::CurrentDirectory(drive));
  if (resolved.failure != host::FailureNumber::None)
    return std::nullopt;
  host::OpenResult open = host::OpenForReading(resolved.name);
  if (open.failure != host::FailureNumber::None)
    return std::nullopt;
  std::string block(64 * 1024, '\0');
  host::IoResult read =
      host::ReadHandle(open.handle, block.data(), block.size());
  host::CloseHandle(open.handle);
  // The view ends at the bytes really read; the rest of the block is zero filler.
  return CountLineEnds(std::string_view(block.data(), read.count));
}

// The CRs must be fewer than a quarter of the LFs, so a few stray CRs do not hide the fault in the
// list: 24 CRs to 100 LFs give 96 < 100, true, while 25 give false.
bool EndInLfAlone(const LineEnds& ends) {
  // One line ended in LF alone runs into nothing.
  return ends.lfs >= 2 && ends.crs * 4 < ends.lfs;
}

LineEnds CountLineEnds(std::string_view firstBytes) {
  std::string_view bytes = firstBytes.substr(0, firstBytes.find('\x1a'));
  LineEnds ends;
  std::size_t at = 0;
#ifdef __SSE2__
  // Sixteen bytes at a time, every list of a few lines being counted: each
  // byte's counts grow by one for each match (a match is -1), and are added
  // up before they can wrap.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  auto total = [&zero](__m128i counts) {
    // Sums the eight byte counts of each half into a 64-bit lane, and the two lanes are added
    // below. A lane holds at most 8 * 255 = 2040, so reading its low 32 bits is enough.
    __m128i sums = _mm_sad_epu8(counts, zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(
               _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  };
  while (at + 16 <= bytes.size()) {
    __m128i crs = zero;
    __m128i lfs = zero;
    // A byte counter holds 255 at most, hence 255 rounds, or 4080 bytes, between totals. A full 64
    // KiB block takes 16 such passes and a last one of 16 rounds.
    for (int round = 0; round < 255 && at + 16 <= bytes.size();
         ++round, at += 16) {
      // The unaligned load is needed because the view may start at any address.
      __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
      crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(chunk, cr));
      lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(chunk, lf));
    }
    ends.crs += total(crs);
    ends.lfs += total(lfs);
  }
#endif
  // Goes on from where the chunks stopped, with at most 15 bytes left: of 40 bytes, 32 are counted
  // above and 8 here. Without SSE2 this loop counts them all.
  for (; at < bytes.size(); ++at) {
    ends.crs += bytes[at] == '\r' ? 1 : 0;
    ends.lfs += bytes[at] == '\n' ? 1 : 0;
  }
  return ends;
}

std::optional<LineEnds> HeldLineEnds(int fileNumber) {
  if (std::optional<std::string_view> first = FirstBlockHeld(fileNumber))
    return CountLineEnds(*first);
  return std::nullopt;
}

std::optional<LineEnds> HeldLineEnds(InputFile& file) {
  if (std::optional<std::string_view> first = FirstBlockHeld(file))
    return CountLineEnds(*first);
  return std::nullopt;
}

std::optional<Finding> LfLineEndFinding(std::string_view name,
                                        std::optional<LineEnds> held) {
  // An absent `held` means not counted yet, so the result of HeldLineEnds can be passed straight
  // in. Counts of zero are an answer and cause no second reading.
  if (!held)
    held = ReadLineEnds(name);
  if (!held)
    return std::nullopt;
  if (!EndInLfAlone(*held))
    return std::nullopt;
  const std::size_t crs = held->crs, lfs = held->lfs;
  return Finding{
      .warning = Warning::LineEnds,
      .text = HostText(name) + " (" + HostPathOf(name) +
              "): its lines end in LF alone (" + std::to_string(lfs) +
              " LFs, " + std::to_string(crs) +
              " CRs): as the board reads it, the lines run together; "
              "convert it with unix2dos or sed -i 's/$/\\r/'"};
}

LookupNotes TakeLookupNotes() {
  return host::TakeLookupNotes();
}

void BeginLookups() {
  host::BeginLookups();
}

// A note is marked as told when it is returned here, not when it is said, so a caller that drops
// the result loses it for the rest of the run.
Findings TellLookupNotes(const LookupNotes& notes) {
  static std::mutex toldMutex;
  static std::set<std::string> told;
  Findings findings;
  if (notes.empty())
    return findings;
  // `told` is shared by all threads, so the test and the insertion happen under one lock.
  std::lock_guard<std::mutex> hold(toldMutex);
  // The key decides, not the text: insert reports true only the first time, which also drops
  // repeats within `notes`.
  for (const host::LookupNote& note : notes)
    if (told.insert(note.key).second)
      findings.push_back(
          {.warning = note.kind == host::LookupNote::Kind::SharedName
                          ? Warning::HostTwins
                          : Warning::ShortNames,
           .text = note.text});
  return findings;
}

Findings LookupFindings() {
  return TellLookupNotes(TakeLookupNotes());
}

void PrintReportLine(std::string_view line) {
  FlushConsole();
  std::string text(line);
  text += '\n';
  // A report that cannot be given fails as --help does, not with the
  // status of what it would have said.
  if (std::optional<std::string> problem =
          host::WriteStandardOutputChecked(text)) {
    // Goes to standard error, since standard output has just refused the line.
    host::WriteStandardError("irtall: write error: " + *problem + "\n");
    host::EndProcess(1);
  }
}

void ProbeOutput(std::string_view name) {
  std::string resolved = ResolveName(name);
  host::NameExplanation where = host::ExplainName(resolved);
  // An unmapped drive counts as a path not found, whereas a mapped drive whose host folder is gone
  // counts as a disk not ready.
  switch (where.step) {
  case host::NameStep::DriveUnmapped:
  case host::NameStep::FolderMissing:
    RaiseFailure(host::FailureNumber::PathNotFound,
                 RaiseSite::ProbeFolderMissing);
  case host::NameStep::DriveMissing:
    RaiseFailure(host::FailureNumber::DiskNotReady,
                 RaiseSite::ProbeDriveMissing);
  case host::NameStep::FolderClosed:
    RaiseFailure(host::FailureNumber::PathFileAccessError,
                 RaiseSite::ProbeFolderClosed);
  // An entry that exists and one that is missing both pass, as output can replace the one and make
  // the other.
  default: return;
  }
}

// Warnings already written are not added to the sink, and the counters run on.
void CollectWarnings(std::vector<SaidWarning>* sink) {
  collected = sink;
}

}  // namespace irtall::support
