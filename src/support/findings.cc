// SPDX-License-Identifier: MIT
#include "support/findings.h"

#include <cstddef>
#include <mutex>
#include <set>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "host/file_system.h"
#include "host/terminal.h"
#include "support/code_page.h"
#include "support/console.h"
#include "support/failure.h"
#include "support/file_names.h"
#include "support/text_input.h"

namespace irtall::support {

namespace {

int warningCount = 0;
Findings* collected = nullptr;

void Say(std::string_view text) {
  FlushConsole();
  // Below the progress line, not after it; the console goes back to column
  // 1 of its row before it writes again.
  std::string line = TakeConsoleMidRow() ? "\nirtall: " : "irtall: ";
  line += text;
  line += '\n';
  host::WriteStandardError(line);
}

host::NameExplanation Explained(std::string_view name) {
  char drive = host::CurrentDrive();
  ResolvedName resolved =
      ResolveNameAgainst(name, drive, host::CurrentDirectory(drive));
  if (resolved.failure != host::FailureNumber::None)
    return {};
  return host::ExplainName(resolved.name);
}

std::string Reason(const host::NameExplanation& where) {
  std::string step = HostText(where.stepName);
  switch (where.step) {
  case host::NameStep::Found: return "";
  case host::NameStep::DriveUnmapped:
    if (std::string image = host::DiskImageSource(step.front()); !image.empty())
      return "its drive " + step + " is a disk image in DOSBox (" + image +
             "), which irtall cannot read";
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

std::string HostText(std::string_view cp437) {
  std::string text;
  for (char byte : cp437)
    AppendShownByte(text, byte, Charset::Utf8);
  return text;
}

void Warn(std::string_view text) {
  ++warningCount;
  if (collected != nullptr)
    collected->emplace_back(text);
  else
    Say(text);
}

void WarnAll(std::string_view lead, const Findings& findings) {
  for (const std::string& finding : findings)
    Warn(std::string(lead) + finding);
}

void Notice(std::string_view text) {
  Say(text);
}

int WarningCount() {
  return warningCount;
}

Findings WhyNoEntry(std::string_view name) {
  host::NameExplanation where = Explained(name);
  Findings findings;
  std::string lead = HostText(name);
  if (!where.hostPath.empty())
    lead += " (" + where.hostPath + ")";
  findings.push_back(lead + ": no row: " + Reason(where));
  return findings;
}

std::string HostPathOf(std::string_view name) {
  return Explained(name).hostPath;
}

namespace {

// The line ends of the first 64 KiB of `name`, read again; nothing when it
// cannot be read.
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
  return CountLineEnds(std::string_view(block.data(), read.count));
}

}  // namespace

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
    __m128i sums = _mm_sad_epu8(counts, zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(
               _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  };
  while (at + 16 <= bytes.size()) {
    __m128i crs = zero;
    __m128i lfs = zero;
    for (int round = 0; round < 255 && at + 16 <= bytes.size();
         ++round, at += 16) {
      __m128i chunk =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + at));
      crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(chunk, cr));
      lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(chunk, lf));
    }
    ends.crs += total(crs);
    ends.lfs += total(lfs);
  }
#endif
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

std::optional<std::string> LfLineEndFinding(std::string_view name,
                                            std::optional<LineEnds> held) {
  if (!held)
    held = ReadLineEnds(name);
  if (!held)
    return std::nullopt;
  const std::size_t crs = held->crs, lfs = held->lfs;
  // One line ended in LF alone runs into nothing.
  if (lfs < 2 || crs * 4 >= lfs)
    return std::nullopt;
  return HostText(name) + " (" + HostPathOf(name) + "): its lines end in LF " +
         "alone (" + std::to_string(lfs) + " LFs, " + std::to_string(crs) +
         " CRs): as the board reads it, the lines run together; convert it " +
         "with unix2dos or sed -i 's/$/\\r/'";
}

LookupNotes TakeLookupNotes() {
  return host::TakeLookupNotes();
}

Findings TellLookupNotes(const LookupNotes& notes) {
  static std::mutex toldMutex;
  static std::set<std::string> told;
  Findings findings;
  if (notes.empty())
    return findings;
  std::lock_guard<std::mutex> hold(toldMutex);
  for (const host::LookupNote& note : notes)
    if (told.insert(note.key).second)
      findings.push_back(note.text);
  return findings;
}

Findings LookupFindings() {
  return TellLookupNotes(TakeLookupNotes());
}

void PrintReportLine(std::string_view line) {
  FlushConsole();
  std::string text(line);
  text += '\n';
  host::WriteStandardOutput(text);
}

void ProbeOutput(std::string_view name) {
  std::string resolved = ResolveName(name);
  host::NameExplanation where = host::ExplainName(resolved);
  switch (where.step) {
  case host::NameStep::DriveUnmapped:
  case host::NameStep::FolderMissing:
    RaiseFailure(host::FailureNumber::PathNotFound);
  case host::NameStep::DriveMissing:
    RaiseFailure(host::FailureNumber::DiskNotReady);
  case host::NameStep::FolderClosed:
    RaiseFailure(host::FailureNumber::PathFileAccessError);
  default: return;
  }
}

void CollectWarnings(Findings* sink) {
  collected = sink;
}

}  // namespace irtall::support
