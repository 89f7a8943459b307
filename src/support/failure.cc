// SPDX-License-Identifier: MIT
#include "support/failure.h"

#include <cstdint>
#include <cstdio>

#include "host/keyboard.h"
#include "host/process.h"
#include "host/terminal.h"
#include "support/console.h"
#include "support/files.h"
#include "support/findings.h"

namespace irtall::support {

namespace {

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

constexpr std::string_view kModuleName = "IRTALL  ";

bool keyPauseDisabled = false;
bool reportOnStandardError = false;

thread_local FailurePlaceScope* currentPlace = nullptr;

// FNV-1a over the file's own name, so the code of a place does not depend on
// the folder the program was built in.
std::uint16_t CodeAreaOf(std::string_view fileName) {
  std::size_t slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos)
    fileName.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char byte : fileName) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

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

void RaiseFailure(FailureNumber number, RaisePlace where) {
  const FailurePlace* current = FailurePlaceScope::Current();
  FailurePlace place = current != nullptr ? *current : FailurePlace{};
  if (place.describe != nullptr) {
    place.detail = place.describe(place.detailNumber);
    place.describe = nullptr;
  }
  throw RaisedFailure(number, LocationCode(where), std::move(place));
}

std::string_view FailureMessage(FailureNumber number) {
  for (const MessageEntry& entry : kMessages)
    if (entry.number == number)
      return entry.message;
  return "Unprintable error";
}

std::string LocationCode(const RaisePlace& where) {
  char code[10];
  std::snprintf(code, sizeof code, "%04X:%04X",
                static_cast<unsigned>(CodeAreaOf(where.file)),
                static_cast<unsigned>(where.line & 0xFFFFu));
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
  keyPauseDisabled = true;
}

void EndRunAfterFailure(const RaisedFailure& failure) {
  // Not the DOS program's failure: the standard error has said it all.
  if (failure.number() == FailureNumber::DisplayLocked)
    GiveUpRun(static_cast<int>(failure.number()));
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
  if (facts.inputIsTerminal && facts.outputIsTerminal && !keyPauseDisabled) {
    host::WriteStandardOutput("\r\nHit any key to return to system");
    host::WaitForKeyPress();
    host::WriteStandardOutput("\r\n");
  }
  host::EndProcess(static_cast<int>(failure.number()));
}

}  // namespace irtall::support
