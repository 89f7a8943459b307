// SPDX-License-Identifier: MIT
// The line after the failure report: what failed and where, in the sysop's
// terms, and what most likely caused it: the subject's own cause (the
// product's), else the general one of the table below.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/drive_map.h"
#include "host/name_explanation.h"
#include "support/failure.h"
#include "support/file_names.h"
#include "support/findings.h"

namespace irtall::support {

namespace {

// The causes of failures on any subject, where it has no cause of its own
// for the number.
constexpr FailureCause kGeneralCauses[] = {
    {FailureNumber::IllegalFunctionCall,
     "a text passed a limit of the program"},
    {FailureNumber::Overflow, "a number is too large"},
    {FailureNumber::OutOfMemory, "the system has no memory left for the run"},
    {FailureNumber::TypeMismatch, "a number has a wrong suffix"},
    {FailureNumber::OutOfStringSpace,
     "the system has no memory left for the run's texts"},
    {FailureNumber::DeviceFault, "the device failed"},
    {FailureNumber::BadFileNameOrNumber,
     "an empty file name, or a file not open"},
    {FailureNumber::FileNotFound, "the file went away while the run used it"},
    {FailureNumber::BadFileMode,
     "a file was used in a way it was not opened for"},
    {FailureNumber::FileAlreadyOpen, "the file is open already in this run"},
    {FailureNumber::DeviceIoError,
     "the disk gave a read or write error; see the system log"},
    {FailureNumber::DiskFull, "the disk is full"},
    {FailureNumber::InputPastEndOfFile,
     "the file ended before the run had read it all"},
    {FailureNumber::BadFileName, "no valid DOS name"},
    {FailureNumber::TooManyFiles,
     "no more files can be opened or made (the folder, the disk or the "
     "system is full)"},
    {FailureNumber::DeviceUnavailable, "the drive {drive} is not mapped"},
    {FailureNumber::PermissionDenied,
     "the file is locked, or the file system is read-only"},
    {FailureNumber::DiskNotReady,
     "the folder mapped to {drive} does not exist; mount it, or map the "
     "drive to the right folder"},
    {FailureNumber::DiskMediaError, "the medium cannot be read"},
    {FailureNumber::PathFileAccessError,
     "the file or a folder on its path may not be used by this user"},
    {FailureNumber::PathNotFound, "the folder {step} does not exist ({path})"},
    {FailureNumber::UnprintableError, "an unknown failure"},
};

// The first entry with the number wins. An empty view means that the list has none, which is what
// the callers test for.
std::string_view CauseIn(std::span<const FailureCause> causes,
                         FailureNumber number) {
  for (const FailureCause& cause : causes)
    if (cause.number == number)
      return cause.text;
  return "";
}

// An entry with empty text in the subject's own list counts as no cause, so the general table
// still answers for it. The result views the text of the table it came from and copies nothing; it
// is empty where neither list knows the number.
std::string_view CauseOf(FailureNumber number, const FailureSubject* subject) {
  if (subject != nullptr)
    if (std::string_view own = CauseIn(subject->causes, number); !own.empty())
      return own;
  return CauseIn(kGeneralCauses, number);
}

// Puts the host's findings in place of {step}, {path} and {drive}. Any other key vanishes together
// with its braces, and the values put in are not searched for keys themselves.
std::string Filled(std::string_view text, const host::NameExplanation& where,
                   std::string_view drive) {
  std::string filled;
  while (!text.empty()) {
    std::size_t open = text.find('{');
    // Searching from `open` on passes over a stray closing brace in front of the key. Where there
    // is no opening brace, this search finds nothing either, and the rest of the text is taken as
    // it stands.
    std::size_t close = text.find('}', open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
      filled += text;
      break;
    }
    filled += text.substr(0, open);
    // In "the drive {drive} is not mapped" the braces lie at 10 and 16, so the key is the 16 - 10
    // - 1 = 5 bytes from 11 on.
    std::string_view key = text.substr(open + 1, close - open - 1);
    if (key == "step")
      filled += HostText(where.stepName);
    else if (key == "path")
      filled += where.stepPath;
    else if (key == "drive")
      filled += drive;
    // At least the closing brace goes each time round, so the text gets shorter and the loop ends.
    text.remove_prefix(close + 1);
  }
  return filled;
}

// A line too long is most often a whole file whose lines end in LF alone:
// then that is the cause, as the subject tells it.
std::string LongLineOfLfFile(const RaisedFailure& failure,
                             const FailurePlace& place) {
  // The file is read again only for this one number, and only where the subject can word the cause
  // and a file is named. An empty result tells FailureContext to use the ordinary cause.
  if (failure.number() != FailureNumber::IllegalFunctionCall ||
      place.subject == nullptr || place.subject->lfLineEndsCause == nullptr ||
      place.name.empty())
    return "";
  // A file whose line ends cannot be told gives no value here, and the report falls back on the
  // ordinary cause.
  std::optional<LineEnds> ends = ReadLineEnds(place.name);
  if (!ends || !EndInLfAlone(*ends))
    return "";
  return place.subject->lfLineEndsCause(ends->lfs, ends->crs);
}

}  // namespace

// Builds the line from left to right: the place, the message of the number, the cause, and for
// some access failures the owner. Parts with nothing to say are left out along with their
// separators, so a failure without name and detail begins with the message itself.
std::string FailureContext(const RaisedFailure& failure) {
  const FailurePlace& place = failure.place();
  host::NameExplanation where;
  // This stands where no name is given or the name is refused; a name that resolves brings its own
  // drive below.
  std::string drive = std::string(1, host::CurrentDrive()) + ":";
  if (!place.name.empty()) {
    // The form that gives the failure back is needed here: ResolveName would raise a second
    // failure while the first is being reported. After a refusal `where` keeps its initial values.
    ResolvedName resolved =
        ResolveNameAgainst(place.name, host::CurrentDrive(),
                           host::CurrentDirectory(host::CurrentDrive()));
    if (resolved.failure == FailureNumber::None) {
      where = host::ExplainName(resolved.name);
      // A resolved name begins with its drive, so "D:\LISTS\A.BBS" gives "D:", even when the run's
      // current drive is C.
      drive = resolved.name.substr(0, 2);
    }
  }
  std::string line;
  // Here the drive as a whole is at fault, so the line names it and its mapped folder instead of
  // the file.
  if (failure.number() == FailureNumber::DiskNotReady) {
    line = drive + " (" + host::DriveFolder(drive[0]) + ")";
  } else if (!place.name.empty()) {
    line = HostText(place.name);
    // The host path is shown only when the search got as far as the last part of the name, whether
    // that entry exists or not.
    bool folderThere = where.step == host::NameStep::Found ||
                       where.step == host::NameStep::EntryMissing;
    if (folderThere)
      line += " (" + where.hostPath + ")";
  }
  if (!place.detail.empty())
    line += (line.empty() ? "" : " ") + place.detail;
  if (!line.empty())
    line += ": ";
  line += FailureMessage(failure.number());
  std::string_view cause = CauseOf(failure.number(), place.subject);
  // The cause found in the file itself goes before the one from the tables. It is complete as the
  // subject gives it and does not pass through Filled.
  if (std::string lfCause = LongLineOfLfFile(failure, place); !lfCause.empty())
    line += ": " + lfCause;
  else if (!cause.empty())
    line += ": " + Filled(cause, where, drive);
  // A file written, or its folder, left by another user (a run as root) is
  // told by its owner.
  if (failure.number() == FailureNumber::PathFileAccessError &&
      place.subject != nullptr && place.subject->namesOwner) {
    std::string owner;
    // The file's own owner is asked about first; the path of the step comes next, when the file is
    // missing, gave no note or lies behind a closed folder.
    if (where.step == host::NameStep::Found)
      owner = host::OwnerNote(where.hostPath);
    if (owner.empty() && (where.step == host::NameStep::Found ||
                          where.step == host::NameStep::EntryMissing ||
                          where.step == host::NameStep::FolderClosed))
      owner = host::OwnerNote(where.stepPath);
    if (!owner.empty())
      line += "; " + owner;
  }
  return line;
}

}  // namespace irtall::support
