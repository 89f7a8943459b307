// SPDX-License-Identifier: MIT
// The line after the failure report: what failed and where, in the sysop's
// terms, and what most likely caused it. Every cause is in the one table
// below.
#include <optional>
#include <string>
#include <string_view>

#include "host/drive_map.h"
#include "host/name_explanation.h"
#include "support/failure.h"
#include "support/file_names.h"
#include "support/findings.h"

namespace irtall::support {

namespace {

// In a cause, {step} stands for the DOS name of the step of the path that
// is missing, {path} for its host path and {drive} for the name's drive.
struct Cause {
  FailureNumber number;
  Subject subject;  // None: any subject without a cause of its own
  std::string_view text;
};

constexpr Cause kCauses[] = {
    {FailureNumber::IllegalFunctionCall, Subject::FileList,
     "a line longer than 32,767 bytes; is this a file list at all?"},
    {FailureNumber::IllegalFunctionCall, Subject::AreaList,
     "a line longer than 32,767 bytes; is this an area list at all?"},
    {FailureNumber::IllegalFunctionCall, Subject::None,
     "a text passed a limit of the program"},
    {FailureNumber::Overflow, Subject::FileList,
     "the size field is too large a number, or the sizes add up past the "
     "64-bit range"},
    {FailureNumber::Overflow, Subject::AreaList,
     "the second line of the record is too large a number"},
    {FailureNumber::Overflow, Subject::Totals,
     "the bytes of the areas add up past the 64-bit range"},
    {FailureNumber::Overflow, Subject::None, "a number is too large"},
    {FailureNumber::OutOfMemory, Subject::None,
     "the system has no memory left for the run"},
    {FailureNumber::TypeMismatch, Subject::FileList,
     "the size field must be a number"},
    {FailureNumber::TypeMismatch, Subject::AreaList,
     "the second line of each record must be a number"},
    {FailureNumber::TypeMismatch, Subject::None, "a number has a wrong suffix"},
    {FailureNumber::OutOfStringSpace, Subject::None,
     "the system has no memory left for the run's texts"},
    {FailureNumber::DeviceFault, Subject::None, "the device failed"},
    {FailureNumber::BadFileNameOrNumber, Subject::None,
     "an empty file name, or a file not open"},
    {FailureNumber::FileNotFound, Subject::None,
     "the file went away while the run used it"},
    {FailureNumber::BadFileMode, Subject::None,
     "a file was used in a way it was not opened for"},
    {FailureNumber::FileAlreadyOpen, Subject::None,
     "the file is open already in this run"},
    {FailureNumber::DeviceIoError, Subject::None,
     "the disk gave a read or write error; see the system log"},
    {FailureNumber::DiskFull, Subject::Bulletin,
     "the disk that holds {path} is full"},
    {FailureNumber::DiskFull, Subject::None, "the disk is full"},
    {FailureNumber::InputPastEndOfFile, Subject::AreaList,
     "the file ends inside a record; each area takes three lines: the "
     "description, a number and the folder"},
    {FailureNumber::InputPastEndOfFile, Subject::None,
     "the file ended before the run had read it all"},
    {FailureNumber::BadFileName, Subject::Bulletin,
     "the bulletin number makes no DOS name: at most four characters and no "
     "dot"},
    {FailureNumber::BadFileName, Subject::FileList,
     "the area's folder is no valid DOS name"},
    {FailureNumber::BadFileName, Subject::None, "no valid DOS name"},
    {FailureNumber::TooManyFiles, Subject::None,
     "no more files can be opened or made (the folder, the disk or the "
     "system is full)"},
    {FailureNumber::DeviceUnavailable, Subject::None,
     "the drive {drive} is not mapped"},
    {FailureNumber::PermissionDenied, Subject::Bulletin,
     "the bulletin is locked, or the file system of DISPLAY is read-only"},
    {FailureNumber::PermissionDenied, Subject::None,
     "the file is locked, or the file system is read-only"},
    {FailureNumber::DiskNotReady, Subject::None,
     "the folder mapped to {drive} does not exist; mount it, or map the "
     "drive to the right folder"},
    {FailureNumber::DiskMediaError, Subject::None, "the medium cannot be read"},
    {FailureNumber::PathFileAccessError, Subject::Bulletin,
     "DISPLAY or the bulletin may not be written, or a folder stands where "
     "the bulletin goes"},
    {FailureNumber::PathFileAccessError, Subject::FileList,
     "the list may not be read, or it is no file (a folder, a device)"},
    {FailureNumber::PathFileAccessError, Subject::None,
     "the file or a folder on its path may not be used by this user"},
    {FailureNumber::PathNotFound, Subject::Bulletin,
     "the board has no {step} folder ({path})"},
    {FailureNumber::PathNotFound, Subject::None,
     "the folder {step} does not exist ({path})"},
    {FailureNumber::UnprintableError, Subject::None, "an unknown failure"},
};

std::string_view CauseOf(FailureNumber number, Subject subject) {
  std::string_view fallback;
  for (const Cause& cause : kCauses) {
    if (cause.number != number)
      continue;
    if (cause.subject == subject)
      return cause.text;
    if (cause.subject == Subject::None)
      fallback = cause.text;
  }
  return fallback;
}

std::string Filled(std::string_view text, const host::NameExplanation& where,
                   std::string_view drive) {
  std::string filled;
  while (!text.empty()) {
    std::size_t open = text.find('{');
    std::size_t close = text.find('}', open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
      filled += text;
      break;
    }
    filled += text.substr(0, open);
    std::string_view key = text.substr(open + 1, close - open - 1);
    if (key == "step")
      filled += HostText(where.stepName);
    else if (key == "path")
      filled += where.stepPath;
    else if (key == "drive")
      filled += drive;
    text.remove_prefix(close + 1);
  }
  return filled;
}

// A line too long for the board is most often a whole list whose lines end
// in LF alone: then that is the cause, and the way to convert it.
std::string LongLineOfLfList(const RaisedFailure& failure,
                             const FailurePlace& place) {
  if (failure.number() != FailureNumber::IllegalFunctionCall ||
      (place.subject != Subject::FileList &&
       place.subject != Subject::AreaList) ||
      place.name.empty())
    return "";
  std::optional<LineEnds> ends = ReadLineEnds(place.name);
  if (!ends || !EndInLfAlone(*ends))
    return "";
  return "a line longer than 32,767 bytes: the list's lines end in LF alone "
         "(" +
         std::to_string(ends->lfs) + " LFs, " + std::to_string(ends->crs) +
         " CRs in its first 64 KiB), which the board reads as one line; "
         "convert it with unix2dos or sed -i 's/$/\\r/'";
}

}  // namespace

std::string FailureContext(const RaisedFailure& failure) {
  const FailurePlace& place = failure.place();
  host::NameExplanation where;
  std::string drive = std::string(1, host::CurrentDrive()) + ":";
  if (!place.name.empty()) {
    ResolvedName resolved =
        ResolveNameAgainst(place.name, host::CurrentDrive(),
                           host::CurrentDirectory(host::CurrentDrive()));
    if (resolved.failure == FailureNumber::None) {
      where = host::ExplainName(resolved.name);
      drive = resolved.name.substr(0, 2);
    }
  }
  std::string line;
  if (failure.number() == FailureNumber::DiskNotReady) {
    line = drive + " (" + host::DriveFolder(drive[0]) + ")";
  } else if (!place.name.empty()) {
    line = HostText(place.name);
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
  if (std::string lfCause = LongLineOfLfList(failure, place); !lfCause.empty())
    line += ": " + lfCause;
  else if (!cause.empty())
    line += ": " + Filled(cause, where, drive);
  // A bulletin, or DISPLAY, left by another user (a run as root) is told
  // by its owner.
  if (failure.number() == FailureNumber::PathFileAccessError &&
      place.subject == Subject::Bulletin) {
    std::string owner;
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
