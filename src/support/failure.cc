// SPDX-License-Identifier: MIT
#include "support/failure.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

#include "host/keyboard.h"
#include "host/process.h"
#include "host/terminal.h"
#include "support/console.h"
#include "support/files.h"
#include "support/findings.h"

namespace irtall::support {

namespace {

// Turns a failure number and a raise site into a thrown RaisedFailure, and a caught one into a
// report and the end of the process. Scopes on the stack form a linked list for each thread, with
// currentPlace at its head, and RaiseFailure copies the innermost place into the exception.
// EndRunAfterFailure then flushes the console, writes the report, abandons the files, gives the
// context notice and may wait for a key. The two flags that steer its output and its pause are
// shared by the whole process, so they must be set before a failure gets there.
struct MessageEntry {
  FailureNumber number;
  std::string_view message;
};

constexpr MessageEntry kMessages[] = {
    {FailureNumber::IllegalFunctionCall, "Illegal function call"},
    {FailureNumber::Overflow, "Overflow"},
    {FailureNumber::OutOfMemory, "Out of memory"},
    {FailureNumber::TypeMismatch, "Type mismatch"},
    {FailureNumber::OutOfStringSpace, "Out of string space"},
    {FailureNumber::DeviceFault, "Device fault"},
    {FailureNumber::BadFileNameOrNumber, "Bad file name or number"},
    {FailureNumber::FileNotFound, "File not found"},
    {FailureNumber::BadFileMode, "Bad file mode"},
    {FailureNumber::FileAlreadyOpen, "File already open"},
    {FailureNumber::DeviceIoError, "Device I/O error"},
    {FailureNumber::DiskFull, "Disk full"},
    {FailureNumber::InputPastEndOfFile, "Input past end of file"},
    {FailureNumber::BadFileName, "Bad file name"},
    {FailureNumber::TooManyFiles, "Too many files"},
    {FailureNumber::DeviceUnavailable, "Device unavailable"},
    {FailureNumber::PermissionDenied, "Permission denied"},
    {FailureNumber::DiskNotReady, "Disk not ready"},
    {FailureNumber::DiskMediaError, "Disk-media error"},
    {FailureNumber::PathFileAccessError, "Path/File access error"},
    {FailureNumber::PathNotFound, "Path not found"},
    {FailureNumber::UnprintableError, "Unprintable error"},
};

// Padded to eight characters, so the report shows three blanks before "at address".
constexpr std::string_view kModuleName = "IRTALL  ";

bool keyPauseDisabled = false;
bool reportOnStandardError = false;

// Scopes must end in the reverse order of their making, on the thread that made them, or this
// would point to a dead scope.
thread_local FailurePlaceScope* currentPlace = nullptr;

struct SiteCode {
  std::uint32_t area, place;
};
constexpr SiteCode kSiteCodes[] = {
#define IRTALL_RAISE_SITE_CODE(name, area, place) {area, place},
    IRTALL_RAISE_SITES(IRTALL_RAISE_SITE_CODE)
#undef IRTALL_RAISE_SITE_CODE
};

// Runs at compile time over every pair once. An area of 0x10000 would need five hex digits and so
// stops the build, as do two sites with equal area and place; sharing just one of the two is
// allowed.
constexpr bool SiteCodesFitAndDiffer() {
  for (const SiteCode& code : kSiteCodes)
    if (code.area > 0xFFFF || code.place > 0xFFFF)
      return false;
  for (std::size_t i = 0; i < std::size(kSiteCodes); ++i)
    for (std::size_t j = i + 1; j < std::size(kSiteCodes); ++j)
      if (kSiteCodes[i].area == kSiteCodes[j].area &&
          kSiteCodes[i].place == kSiteCodes[j].place)
        return false;
  return true;
}
static_assert(SiteCodesFitAndDiffer(),
              "each raise site needs a code of its own, four hex digits a "
              "group");

}  // namespace

FailurePlaceScope::FailurePlaceScope(FailurePlace place)
    : place_(std::move(place)), outer_(currentPlace) {
  currentPlace = this;
}

FailurePlaceScope::~FailurePlaceScope() {
  currentPlace = outer_;
}

const FailurePlace* FailurePlaceScope::Current() {
  return currentPlace == nullptr ? nullptr : &currentPlace->place_;
}

void RaiseFailure(FailureNumber number, RaiseSite site) {
  const FailurePlace* current = FailurePlaceScope::Current();
  // A copy, since unwinding destroys the scope that owns the original before the handler runs.
  FailurePlace place = current != nullptr ? *current : FailurePlace{};
  // The detail text is built only here, so a place updated for every record costs no string work
  // until something fails.
  if (place.describe != nullptr) {
    place.detail = place.describe(place.detailNumber);
    place.describe = nullptr;
  }
  throw RaisedFailure(number, LocationCode(site), std::move(place));
}

std::string_view FailureMessage(FailureNumber number) {
  for (const MessageEntry& entry : kMessages)
    if (entry.number == number)
      return entry.message;
  return "Unprintable error";
}

std::string LocationCode(RaiseSite site) {
  // The high 16 bits come first: 0x00120A3F gives "0012:0A3F", nine characters and the terminating
  // NUL in `code`.
  auto value = static_cast<std::uint32_t>(site);
  char code[10];
  std::snprintf(code, sizeof code, "%04X:%04X",
                static_cast<unsigned>(value >> 16),
                static_cast<unsigned>(value & 0xFFFFu));
  return code;
}

std::string FailureReport(const RaisedFailure& failure) {
  std::string report = "\r\n";
  report += FailureMessage(failure.number());
  report += " in ";
  report += "module ";
  report += kModuleName;
  report += " at address ";
  report += failure.location();
  report += "\r\n";
  return report;
}

void DisableKeyPause() {
  keyPauseDisabled = true;
}

void ReportFailuresOnStandardError() {
  reportOnStandardError = true;
  // The pause would write its prompt to the standard output, which must stay free for other
  // content.
  keyPauseDisabled = true;
}

void EndRunAfterFailure(const RaisedFailure& failure) {
  // Not the DOS program's failure: the standard error has said it all.
  if (failure.number() == FailureNumber::DisplayLocked)
    GiveUpRun(static_cast<int>(failure.number()));
  // Console text still held back has to come out ahead of the report.
  FlushConsole();
  // The report ends the console's row itself.
  TakeConsoleMidRow();
  if (reportOnStandardError)
    host::WriteStandardError(
        "irtall: " + std::string(FailureMessage(failure.number())) +
        " in module " + std::string(kModuleName) + " at address " +
        failure.location() + "\n");
  else
    host::WriteStandardOutput(FailureReport(failure));
  AbandonAllFiles();
  Notice(FailureContext(failure));
  const host::TerminalFacts& facts = ConsoleFacts();
  // Both ends must be a terminal: with redirected output the prompt would go unseen, and with
  // redirected input no user could answer it.
  if (facts.inputIsTerminal && facts.outputIsTerminal && !keyPauseDisabled) {
    host::WriteStandardOutput("\r\nHit any key to return to system");
    host::WaitForKeyPress();
    host::WriteStandardOutput("\r\n");
  }
  host::EndProcess(static_cast<int>(failure.number()));
}

}  // namespace irtall::support
