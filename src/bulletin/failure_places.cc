// SPDX-License-Identifier: MIT
#include "bulletin/failure_places.h"

#include <cstddef>
#include <string>

namespace irtall::bulletin {

namespace {

using support::FailureCause;
using support::FailureNumber;

// The board reads a list whose lines end in LF alone as one line.
std::string LfListCause(std::size_t lfs, std::size_t crs) {
  // With lfs = 1200 and crs = 0 the text reads "(1200 LFs, 0 CRs in its first 64 KiB)", so both
  // counts must come from that same stretch of the list. The 32,767 limit is also spelled out in
  // the IllegalFunctionCall entries of both list tables; change them together.
  return "a line longer than 32,767 bytes: the list's lines end in LF alone "
         "(" +
         std::to_string(lfs) + " LFs, " + std::to_string(crs) +
         " CRs in its first 64 KiB), which the board reads as one line; "
         "convert it with unix2dos or sed -i 's/$/\\r/'";
}

// The same FailureNumber has another meaning for each subject, hence a table for each: Overflow
// here is the record's second line, not a file size.
constexpr FailureCause kAreaListCauses[] = {
    {FailureNumber::IllegalFunctionCall,
     "a line longer than 32,767 bytes; is this an area list at all?"},
    {FailureNumber::Overflow,
     "the second line of the record is too large a number"},
    {FailureNumber::TypeMismatch,
     "the second line of each record must be a number"},
    {FailureNumber::InputPastEndOfFile,
     "the file ends inside a record; each area takes three lines: the "
     "description, a number and the folder"},
};

constexpr FailureCause kFileListCauses[] = {
    {FailureNumber::IllegalFunctionCall,
     "a line longer than 32,767 bytes; is this a file list at all?"},
    {FailureNumber::Overflow,
     "the size field is too large a number, or the sizes add up past the "
     "64-bit range"},
    {FailureNumber::TypeMismatch, "the size field must be a number"},
    {FailureNumber::BadFileName, "the area's folder is no valid DOS name"},
    {FailureNumber::PathFileAccessError,
     "the list may not be read, or it is no file (a folder, a device)"},
};

// {path} and {step} are plain characters in these literals; nothing here fills them in, so keep
// their spelling.
constexpr FailureCause kBulletinCauses[] = {
    {FailureNumber::DiskFull, "the disk that holds {path} is full"},
    {FailureNumber::BadFileName,
     "the bulletin number makes no DOS name: at most four characters and no "
     "dot"},
    {FailureNumber::PermissionDenied,
     "the bulletin is locked, or the file system of DISPLAY is read-only"},
    {FailureNumber::PathFileAccessError,
     "DISPLAY or the bulletin may not be written, or a folder stands where "
     "the bulletin goes"},
    {FailureNumber::PathNotFound, "the board has no {step} folder ({path})"},
};

// Areas can each fit and still overflow together: two of 5,000,000,000,000,000,000 bytes pass the
// signed 64-bit maximum of about 9.22 * 10^18. An overflow within one area belongs to
// kFileListCauses.
constexpr FailureCause kTotalsCauses[] = {
    {FailureNumber::Overflow,
     "the bytes of the areas add up past the 64-bit range"},
};

}  // namespace

constexpr support::FailureSubject kAreaListSubject{
    .causes = kAreaListCauses, .lfLineEndsCause = LfListCause};
// Shares LfListCause with the area list, which works because its text says only "the list".
constexpr support::FailureSubject kFileListSubject{
    .causes = kFileListCauses, .lfLineEndsCause = LfListCause};
// lfLineEndsCause keeps its default here, as LfListCause speaks of a list being read.
constexpr support::FailureSubject kBulletinSubject{.causes = kBulletinCauses,
                                                   .namesOwner = true};
constexpr support::FailureSubject kTotalsSubject{.causes = kTotalsCauses};

}  // namespace irtall::bulletin
