// SPDX-License-Identifier: MIT
// The failure report: the one way a service ends the run when it cannot do its
// work. A raised failure never returns to the caller; main catches it and
// ends the run through EndRunAfterFailure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/failure_number.h"
#include "support/raise_sites.h"

namespace irtall::support {

using host::FailureNumber;

// A likely cause of a failure, for the line after the report. In `text`,
// {step} stands for the DOS name of the step of the path that is missing,
// {path} for its host path and {drive} for the name's drive.
struct FailureCause {
  FailureNumber number;
  std::string_view text;
};

// A kind of thing the product works on (a file it reads by lines, a file it
// writes), as the line after the report tells of it. The product defines
// its subjects; the report knows them only by what they hold.
struct FailureSubject {
  // The causes particular to the subject, before the general ones: at most
  // one for each number.
  std::span<const FailureCause> causes;
  // For a file read by lines: the cause of a line too long, where the
  // file's first 64 KiB show its lines end in LF alone, from their counts
  // of LFs and CRs; nullptr for none.
  std::string (*lfLineEndsCause)(std::size_t lfs, std::size_t crs) = nullptr;
  // For a file written: a path/file access error names who owns the file,
  // or the folder that holds it, where the run may not write it.
  bool namesOwner = false;
};

// What a failure was working on, for the line after the report that tells
// the sysop where it happened.
struct FailurePlace {
  const FailureSubject* subject = nullptr;  // nullptr: nothing in particular
  std::string name;    // the DOS name as the board gives it
  std::string detail;  // UTF-8: "line 17, columns 14-21 ...", "record 3 ..."
  // In place of `detail`, made only when a failure is raised: the detail of
  // `detailNumber` (a record's, say), for a place passed at every record.
  std::string (*describe)(std::int64_t) = nullptr;
  std::int64_t detailNumber = 0;
};

// While it lives, failures raised on this thread name `place`; an inner
// scope hides the outer one.
class FailurePlaceScope {
 public:
  explicit FailurePlaceScope(FailurePlace place);
  ~FailurePlaceScope();
  FailurePlaceScope(const FailurePlaceScope&) = delete;
  FailurePlaceScope& operator=(const FailurePlaceScope&) = delete;
  // The detail of the place from now on.
  void SetDetail(std::string detail) {
    place_.detail = std::move(detail);
    place_.describe = nullptr;
  }
  void SetDetail(std::string (*describe)(std::int64_t), std::int64_t number) {
    place_.describe = describe;
    place_.detailNumber = number;
  }
  void SetName(std::string name) { place_.name = std::move(name); }
  // The innermost place of this thread, or nullptr.
  static const FailurePlace* Current();

 private:
  FailurePlace place_;
  FailurePlaceScope* outer_;
};

// What RaiseFailure throws. Only main catches it.
class RaisedFailure {
 public:
  RaisedFailure(FailureNumber number, std::string location,
                FailurePlace place = {})
      : number_(number),
        location_(std::move(location)),
        place_(std::move(place)) {}
  FailureNumber number() const { return number_; }
  const std::string& location() const { return location_; }
  const FailurePlace& place() const { return place_; }
  // For a caller that knows more of the place on the failure's way out.
  void SetDetail(std::string detail) { place_.detail = std::move(detail); }

 private:
  FailureNumber number_;
  std::string location_;
  FailurePlace place_;
};

// Abandons the current work with failure `number`; the report shows the
// location code of `site`.
[[noreturn]] void RaiseFailure(FailureNumber number, RaiseSite site);

// The message of `number`, "Unprintable error" when it has none of its own.
std::string_view FailureMessage(FailureNumber number);

// Nine characters "XXXX:XXXX" of upper-case hex: the code of `site`.
std::string LocationCode(RaiseSite site);

// The report's bytes: CR LF, message, " in module IRTALL   at address ",
// location, CR LF.
std::string FailureReport(const RaisedFailure& failure);

// The line that follows the report on the standard error, UTF-8 without
// "irtall: ": where, the message, and the likely cause with its fix.
std::string FailureContext(const RaisedFailure& failure);

// Writes the report and its context line, gives up every temporary bulletin,
// closes every file, pauses for a key when the user sits at the terminal, and
// ends the process with the failure's number as its exit status.
[[noreturn]] void EndRunAfterFailure(const RaisedFailure& failure);

// Skips the key pause from now on (batch runs).
void DisableKeyPause();
// From now on the report goes to the standard error as an "irtall: " line,
// and no key is waited for: the standard output carries something else.
void ReportFailuresOnStandardError();

}  // namespace irtall::support
