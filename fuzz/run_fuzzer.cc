// SPDX-License-Identifier: MIT
// A whole run on a fuzzed board: the configuration file and one file list
// come from the input, in a board that also holds old bulletins, an area
// folder without a list and a folder where a list should be.
//
// Built twice: run_fuzzer runs the driver in this process (the process end
// is turned into an exception, so a run can follow a run), and
// run_binary_fuzzer runs the built irtall (IRTALL_BINARY) in the board.
//
// Input: the configuration file's bytes, then optionally the bytes 00 FF 00
// and the file list's bytes (without them a one-entry list is used). The
// list is A\FILES.BBS and, as files.bbs, the board's own.
//
// Checked: a run ends with status 0 or a failure number that has a message;
// after a good run both bulletins hold the header, rows, totals and footer
// in their exact form, the plain one is the colour one without its entries,
// the rows' areas were all shown as progress and their sums are the totals;
// after a failure the old bulletins are untouched; either way nothing else
// in the board changes and no temporary file stays.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/failure.h"
#include "support/findings.h"

#ifndef IRTALL_BINARY
#include "bulletin/run_driver.h"
#include "host/drive_map.h"
#include "host/process.h"
#include "support/console.h"
#include "support/files.h"
#endif

namespace {

using namespace irtall;

constexpr std::string_view kSeparator{"\0\xff\0", 3};
constexpr std::string_view kDefaultList = "X.ZIP        12345 A file\r\n";
constexpr std::string_view kOldColour = "old colour bulletin\r\n";
constexpr std::string_view kOldPlain = "old plain bulletin\r\n";
constexpr const char* kEpoch = "763679265";

const std::string kC0 = "\x1b[1;34m", kC2 = "\x1b[1;32m", kC5 = "\x1b[1;31m",
                  kC6 = "\x1b[1;36m";

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2)
    lines.emplace_back(bytes.substr(start, end - start));
  if (start != bytes.size())
    fuzz::Fail("a bulletin does not end with CR LF");
  return lines;
}

struct Golden {
  std::vector<std::string> plain, colour;
};
Golden golden;

void LoadGolden() {
  std::string folder = IRTALL_SOURCE_DIR "/tests/data/worked_example/";
  golden.plain = SplitLines(fuzz::ReadFile(folder + "BULL7.ASC"));
  golden.colour = SplitLines(fuzz::ReadFile(folder + "BULL7.ANS"));
  if (golden.plain.size() != 15 || golden.colour.size() != 15)
    fuzz::Fail("the worked example bulletins are not where they should be");
}

// The area numbers the progress lines showed.
std::set<std::int64_t> ShownAreas(const std::string& console) {
  std::set<std::int64_t> areas;
  std::string lead = "Working on file area ";
  for (std::size_t at = 0;
       (at = console.find(lead, at)) != std::string::npos;) {
    at += lead.size();
    areas.insert(std::strtoll(console.c_str() + at, nullptr, 10));
  }
  return areas;
}

std::int64_t NumberOf(std::string text) {
  std::erase(text, ',');
  std::erase(text, ' ');
  return std::strtoll(text.c_str(), nullptr, 10);
}

const std::regex kArea(R"( *(-?[0-9]+)     )");
const std::regex kRowNumbers(R"( *(-?[0-9]+)     ( *-?[0-9,]*[0-9]))");
const std::regex kTotalNumbers(R"( *(-?[0-9]+)  ( *-?[0-9,]*[0-9]))");

void CheckBulletins(const std::string& plainBytes,
                    const std::string& colourBytes,
                    const std::string& console) {
  for (std::size_t i = 0; i < plainBytes.size(); ++i)
    IRTALL_FUZZ_CHECK(
        (plainBytes[i] == '\r') ==
                (i + 1 < plainBytes.size() && plainBytes[i + 1] == '\n') &&
            (plainBytes[i] != '\n' || (i > 0 && plainBytes[i - 1] == '\r')),
        "a CR or LF outside a line end of the plain bulletin");
  std::vector<std::string> plain = SplitLines(plainBytes);
  std::vector<std::string> colour = SplitLines(colourBytes);
  IRTALL_FUZZ_CHECK(plain.size() >= 13 && plain.size() == colour.size(),
                    std::to_string(plain.size()) + " plain lines, " +
                        std::to_string(colour.size()) + " colour lines");
  std::size_t n = plain.size();
  for (std::size_t i = 0; i < 8; ++i) {
    IRTALL_FUZZ_CHECK(plain[i] == golden.plain[i],
                      "plain header line " + std::to_string(i + 1));
    IRTALL_FUZZ_CHECK(colour[i] == golden.colour[i],
                      "colour header line " + std::to_string(i + 1));
  }
  for (std::size_t back : {5u, 3u, 2u, 1u}) {
    IRTALL_FUZZ_CHECK(plain[n - back] == golden.plain[15 - back],
                      "plain line " + std::to_string(n - back + 1));
    IRTALL_FUZZ_CHECK(colour[n - back] == golden.colour[15 - back],
                      "colour line " + std::to_string(n - back + 1));
  }
  const std::string& totals = plain[n - 4];
  std::string label = golden.plain[11].substr(0, 51);
  IRTALL_FUZZ_CHECK(totals.substr(0, 51) == label, fuzz::Printable(totals));
  IRTALL_FUZZ_CHECK(colour[n - 4] == kC2 + totals,
                    fuzz::Printable(colour[n - 4]));

  std::set<std::int64_t> shown = ShownAreas(console);
  std::int64_t lastArea = 0, files = 0, bytes = 0;
  std::smatch match;
  for (std::size_t i = 8; i + 5 < n; ++i) {
    const std::string& row = colour[i];
    std::string detail = "row " + fuzz::Printable(row);
    IRTALL_FUZZ_CHECK(row.starts_with(kC6), detail);
    std::size_t areaEnd = row.find(kC0);
    std::size_t numbers = row.rfind(kC5);
    IRTALL_FUZZ_CHECK(areaEnd != std::string::npos &&
                          numbers != std::string::npos && numbers > areaEnd,
                      detail);
    std::string area = row.substr(kC6.size(), areaEnd - kC6.size());
    std::string description =
        row.substr(areaEnd + kC0.size(), numbers - areaEnd - kC0.size());
    std::string tail = row.substr(numbers + kC5.size());
    IRTALL_FUZZ_CHECK(plain[i] == area + description + tail,
                      detail + " against " + fuzz::Printable(plain[i]));
    IRTALL_FUZZ_CHECK(std::regex_match(area, match, kArea) && area.size() >= 10,
                      detail);
    std::int64_t areaNumber = NumberOf(match[1]);
    IRTALL_FUZZ_CHECK(areaNumber > lastArea && shown.contains(areaNumber),
                      detail + ": area not shown or out of order");
    lastArea = areaNumber;
    IRTALL_FUZZ_CHECK(description.size() >= 44, detail);
    IRTALL_FUZZ_CHECK(std::regex_match(tail, match, kRowNumbers), detail);
    std::int64_t rowFiles = NumberOf(match[1]), rowBytes = NumberOf(match[2]);
    bool fits = areaNumber < 100000 && rowFiles < 1000000 && rowFiles >= 0 &&
                rowBytes < 100000000 && rowBytes > -10000000 &&
                description.size() == 44;
    if (fits)
      IRTALL_FUZZ_CHECK(plain[i].size() == 75, detail);
    files += rowFiles;
    bytes += rowBytes;
  }
  std::string totalNumbers = totals.substr(51);
  IRTALL_FUZZ_CHECK(std::regex_match(totalNumbers, match, kTotalNumbers),
                    fuzz::Printable(totals));
  IRTALL_FUZZ_CHECK(NumberOf(match[1]) == files && NumberOf(match[2]) == bytes,
                    "totals " + fuzz::Printable(totals) +
                        " but the rows add up to " + std::to_string(files) +
                        " files, " + std::to_string(bytes) + " bytes");
  IRTALL_FUZZ_CHECK(
      console.ends_with("Done!   The files BULL7.ANS and BULL7.ASC have been "
                        "created and\r\nare in the DISPLAY\\ directory.\r\n"),
      "closing message");
}

struct Board {
  std::string folder;
  std::string areaList, fileList;
};

void MakeBoard(Board& board) {
  fuzz::EmptyFolder(board.folder);
  fuzz::WriteBytes(board.folder + "/AREAS/FAREA1.BBS", board.areaList);
  fuzz::WriteBytes(board.folder + "/DISPLAY/BULL7.ANS", kOldColour);
  fuzz::WriteBytes(board.folder + "/DISPLAY/BULL7.ASC", kOldPlain);
  fuzz::WriteBytes(board.folder + "/A/FILES.BBS", board.fileList);
  fuzz::WriteBytes(board.folder + "/files.bbs", board.fileList);
  std::filesystem::create_directories(board.folder + "/B");
  std::filesystem::create_directories(board.folder + "/DIR/FILES.BBS");
}

struct Ending {
  int status = -1;
  std::string console;
};

#ifdef IRTALL_BINARY

// Runs the built irtall in the board with a fixed clock; a run that takes
// longer than 20 seconds is a hang.
Ending RunBoard(const Board& board) {
  int out[2];
  if (pipe(out) != 0)
    fuzz::Fail("pipe failed");
  // The standard error apart: the output repeats the board's descriptions,
  // which may say anything.
  static const std::string errors = fuzz::ScratchFolder() + "/errors.txt";
  // The sanitizers report into files of their own, <prefix>.<pid>: the
  // standard error may hold any text the board gives, "runtime error" too.
  static const std::string reports = fuzz::ScratchFolder() + "/reports";
  std::filesystem::remove_all(reports);
  std::filesystem::create_directories(reports);
  static const std::string asanOptions =
      "ASAN_OPTIONS=detect_leaks=1:log_path=" + reports + "/asan";
  static const std::string ubsanOptions =
      "UBSAN_OPTIONS=print_stacktrace=1:log_path=" + reports + "/ubsan";
  int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    dup2(errorFile, 2);
    close(out[0]);
    close(out[1]);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (chdir(board.folder.c_str()) != 0)
      _exit(120);
    const char* argv[] = {IRTALL_BINARY, "--batch", "7", nullptr};
    std::string epoch = std::string("SOURCE_DATE_EPOCH=") + kEpoch;
    // An explicit C: keeps the hint about unmapped drives off the output.
    std::string drive = "IRTALL_DRIVE_C=" + board.folder;
    const char* envp[] = {"TZ=UTC",
                          epoch.c_str(),
                          drive.c_str(),
                          "PATH=/usr/bin:/bin",
                          asanOptions.c_str(),
                          ubsanOptions.c_str(),
                          nullptr};
    execve(IRTALL_BINARY, const_cast<char**>(argv), const_cast<char**>(envp));
    _exit(121);
  }
  close(out[1]);
  Ending ending;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd = {out[0], POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&fd, 1, static_cast<int>(left.count())) == 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      fuzz::Fail("the run hangs");
    }
    ssize_t count = read(out[0], buffer, sizeof buffer);
    if (count <= 0)
      break;
    ending.console.append(buffer, static_cast<std::size_t>(count));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status))
    fuzz::Fail("the run ended by a signal", std::to_string(WTERMSIG(status)));
  ending.status = WEXITSTATUS(status);
  close(errorFile);
  for (const auto& report : std::filesystem::directory_iterator(reports))
    fuzz::Fail("a sanitizer report", fuzz::ReadFile(report.path().string()));
  return ending;
}

#else

struct ProcessEnded {
  int status;
};

Ending RunBoard(const Board& board) {
  fuzz::ResetFileServices(board.folder);
  // An explicit C: keeps the hint about unmapped drives off the fuzzer's
  // own standard error.
  if (host::InitialiseDrives(
          {.drives = {{'C', board.folder}}, .workingFolder = board.folder}))
    fuzz::Fail("cannot map drive C:");
  Ending ending;
  support::InitialiseConsole(host::TerminalFacts{});
  support::CaptureConsoleOutput(&ending.console);
  // Warnings repeat the board's descriptions; kept off the fuzzer's output.
  static std::vector<support::SaidWarning> warnings;
  warnings.clear();
  support::CollectWarnings(&warnings);
  std::optional<support::FailureNumber> raised;
  try {
    try {
      try {
        bulletin::RunDriver({.tail = {"7"}, .quiet = false});
      } catch (const std::bad_alloc&) {
        support::RaiseFailure(support::FailureNumber::OutOfStringSpace,
                              support::RaiseSite::RunOutOfMemory);
      }
    } catch (const support::RaisedFailure& failure) {
      raised = failure.number();
      support::EndRunAfterFailure(failure);
    }
  } catch (const ProcessEnded& ended) {
    ending.status = ended.status;
  }
  support::CaptureConsoleOutput(nullptr);
  if (raised)
    IRTALL_FUZZ_CHECK(ending.status == static_cast<int>(*raised),
                      "the status is not the failure's number");
  return ending;
}

#endif

}  // namespace

#ifndef IRTALL_BINARY
// The process end of a run becomes an exception that RunBoard catches.
namespace irtall::host {
void EndProcess(int status) {
  throw ProcessEnded{status};
}
}  // namespace irtall::host
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LoadGolden();
  setenv("TZ", "UTC", 1);
  setenv("SOURCE_DATE_EPOCH", kEpoch, 1);
#ifndef IRTALL_BINARY
  support::DisableKeyPause();
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const std::string folder = fuzz::ScratchFolder() + "/board";
  Board board{.folder = folder};
  std::size_t separator = input.find(kSeparator);
  board.areaList = std::string(input.substr(0, separator));
  board.fileList =
      separator == std::string_view::npos
          ? std::string(kDefaultList)
          : std::string(input.substr(separator + kSeparator.size()));
  std::filesystem::create_directories(folder);
  MakeBoard(board);
  std::vector<std::string> before = fuzz::ListTree(folder);

  Ending ending = RunBoard(board);

  IRTALL_FUZZ_CHECK(fuzz::ListTree(folder) == before,
                    "the board's entries changed (a temporary file left?)");
  IRTALL_FUZZ_CHECK(
      fuzz::ReadFile(folder + "/AREAS/FAREA1.BBS") == board.areaList &&
          fuzz::ReadFile(folder + "/A/FILES.BBS") == board.fileList,
      "an input file changed");
  std::string colour = fuzz::ReadFile(folder + "/DISPLAY/BULL7.ANS");
  std::string plain = fuzz::ReadFile(folder + "/DISPLAY/BULL7.ASC");
  if (ending.status == 0) {
    CheckBulletins(plain, colour, ending.console);
    return 0;
  }
  IRTALL_FUZZ_CHECK(ending.status > 2 && ending.status < 256,
                    "exit status " + std::to_string(ending.status));
  fuzz::CheckKnownFailure(static_cast<support::FailureNumber>(ending.status),
                          "a run");
  IRTALL_FUZZ_CHECK(colour == kOldColour && plain == kOldPlain,
                    "a failed run changed the old bulletins");
#ifdef IRTALL_BINARY
  std::string report =
      "\r\n" +
      std::string(support::FailureMessage(
          static_cast<support::FailureNumber>(ending.status))) +
      " in module IRTALL   at address ";
  std::size_t at = ending.console.rfind(report);
  IRTALL_FUZZ_CHECK(at != std::string::npos &&
                        at + report.size() + 11 == ending.console.size() &&
                        ending.console.ends_with("\r\n"),
                    "the failure report: " + fuzz::Printable(ending.console));
#endif
  return 0;
}
