// SPDX-License-Identifier: MIT
// What a run says of itself, where outside input or the system would have it
// say something else: control bytes from a DOSBox file or a host path never
// reach the terminal raw, each message names the thing that failed and its
// real reason, output asked for that cannot be given fails, and a run short
// of memory ends with its failure report, never an abort or a core.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/board.h"
#include "run/child_run.h"

namespace irtall::testing_util {
namespace {

namespace fs = std::filesystem;

bool HasRawControl(const std::string& text) {
  for (char byte : text)
    if ((static_cast<unsigned char>(byte) < 0x20 && byte != '\n') ||
        byte == '\x7f')
      return true;
  return text.find("\xc2\x9b") != std::string::npos;
}

// A DOSBox line and a host path with terminal controls in them: the title
// of the terminal was set.
TEST(HonestReports, ControlBytesFromOutsideAreShownNeverSent) {
  ScopedTempDir root;
  const std::string board = root / "b\x1b[31m";
  fs::create_directories(board + "/AREAS");
  fs::create_directories(board + "/DISPLAY");
  WriteFile(board + "/AREAS/FAREA1.BBS", "Gone\r\n1\r\nA1\\\r\n");
  WriteFile(root / "evil.conf", "[autoexec]\nmount c " + board +
                                    "\nc:\n\x1b]0;OWNED\x07\n\xc2\x9b"
                                    "2J\n");
  ChildResult run =
      RunChild({.arguments = {"--batch", "--verbose", "--dosbox-conf",
                              root / "evil.conf"},
                .directory = root.path(),
                .environment = FixedClock()});
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_FALSE(HasRawControl(run.errors)) << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("\\033]0;OWNED\\a"))
      << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("\\302\\2332J")) << run.errors;
  // The board's folder, named in the warning of the missing list.
  EXPECT_NE(std::string::npos, run.errors.find("b\\033[31m/A1")) << run.errors;
}

// Output asked for goes to a standard output that was closed: the run used
// to end with 0, having written nothing.
TEST(HonestReports, OutputAskedForFailsOnAClosedStandardOutput) {
  Board board;
  board.SetAreaList("One\r\n1\r\nA1\\\r\n");
  board.WriteOldBulletins();
  const std::vector<std::vector<std::string>> asked = {
      {"--help"},
      {"--version"},
      {"--show", board / "DISPLAY/BULL0.ASC"},
      {"--drives"}};
  for (const std::vector<std::string>& arguments : asked) {
    SCOPED_TRACE(arguments.front());
    ChildResult run =
        RunChild({.arguments = arguments,
                  .directory = board.path(),
                  .wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-"}});
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("irtall: write error: Bad file descriptor\n", run.errors);
  }
  // A run's console is no output asked for: it goes nowhere, and the run
  // stands.
  ChildResult run =
      RunChild({.arguments = {"--batch"},
                .directory = board.path(),
                .environment = FixedClock(),
                .wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-"}});
  EXPECT_EQ(0, run.status) << run.errors;
}

// The working folder gives its own errno, not "Not a directory": a path
// longer than PATH_MAX, and a parent that may not be searched.
TEST(HonestReports, TheWorkingFolderSaysWhyItCannotBeEntered) {
  ScopedTempDir root;
  const std::string step(200, 'x');
  std::string script;
  for (int i = 0; i < 25; ++i)
    script += "mkdir " + step + " && cd -P " + step + " && ";
  ChildResult longPath =
      RunChild({.arguments = {"--batch"},
                .directory = root.path(),
                .wrapper = {"/bin/sh", "-c", script + "exec \"$0\" \"$@\""}});
  // rm takes a tree deeper than PATH_MAX apart; the library cannot.
  ASSERT_EQ(0, std::system(("rm -rf '" + root / step + "'").c_str()));
  EXPECT_EQ(2, longPath.status);
  EXPECT_NE(std::string::npos, longPath.errors.find("File name too long"))
      << longPath.errors;

  if (getuid() != 0)
    GTEST_SKIP() << "a folder shut to another user needs root to set up";
  Board board;
  board.SetAreaList("One\r\n1\r\nA1\\\r\n");
  ASSERT_EQ(0, chmod(board.path().c_str(), 0));
  ChildResult closed = RunChild({.arguments = {"--batch"},
                                 .directory = board / "AREAS",
                                 .asNobody = true});
  chmod(board.path().c_str(), 0755);
  EXPECT_EQ(2, closed.status);
  EXPECT_NE(std::string::npos, closed.errors.find("Permission denied"))
      << closed.errors;
}

// A list linked to /dev/tty, in a run without a terminal, is no file: it
// was reported as a disk's read error, with the system log to look in.
TEST(HonestReports, AListThatIsATerminalDeviceIsNoFile) {
  Board board;
  board.SetAreaList("One\r\n1\r\nA1\\\r\n");
  fs::create_directories(board / "A1");
  fs::create_symlink("/dev/tty", board / "A1/FILES.BBS");
  ChildResult run = RunChild({.arguments = {"--batch"},
                              .directory = board.path(),
                              .environment = FixedClock(),
                              .wrapper = {"/usr/bin/setsid", "--wait"}});
  EXPECT_EQ(75, run.status) << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("it is no file")) << run.errors;
  EXPECT_EQ(std::string::npos, run.errors.find("system log")) << run.errors;
}

// Whether irtall starts at all within `bytes` of address space: a
// sanitizer's build does not.
bool StartsWithin(long long bytes) {
  ChildResult run = RunChild(
      {.arguments = {"--version"},
       .wrapper = {"/usr/bin/prlimit", "--as=" + std::to_string(bytes)}});
  return run.status == 0;
}

// Under any address-space limit a run ends with its failure report or
// goes through; a DOSBox file of 4 GiB is refused before it is read (it
// was read whole, and under a limit std::bad_alloc aborted the run with a
// core in the board's folder).
TEST(HonestReports, ShortOfMemoryARunEndsWithItsReportNeverACore) {
  constexpr long long kMiB = 1024 * 1024;
  if (!StartsWithin(64 * kMiB))
    GTEST_SKIP() << "this build needs more address space than 64 MiB";
  Board board;
  std::string areas;
  for (int i = 1; i <= 300; ++i) {
    areas += "Area " + std::to_string(i) + "\r\n1\r\nA" +
             std::to_string(i % 50) + "\\\r\n";
    if (i <= 50)
      board.SetFileList("A" + std::to_string(i % 50) + "/FILES.BBS",
                        EntryLine("X.ZIP", i) + "\r\n");
  }
  board.SetAreaList(areas);
  const std::string huge = board / "huge.conf";
  WriteFile(huge, "[autoexec]\nmount c .\n");
  fs::resize_file(huge, 4096 * kMiB);
  ChildResult refused = RunChild(
      {.arguments = {"--batch", "--dosbox-conf", huge},
       .directory = board.path(),
       .wrapper = {"/usr/bin/prlimit", "--as=" + std::to_string(512 * kMiB),
                   "--core=unlimited"}});
  EXPECT_EQ(2, refused.status);
  EXPECT_NE(std::string::npos, refused.errors.find("larger than 1 MiB"))
      << refused.errors;

  for (long long limit = 10 * kMiB; limit <= 40 * kMiB; limit += 2 * kMiB) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::to_string(limit / kMiB) + " MiB, --jobs " + jobs);
      ChildResult run = RunChild(
          {.arguments = {"--batch", "--jobs", jobs},
           .directory = board.path(),
           .environment = FixedClock(),
           .wrapper = {"/usr/bin/prlimit", "--as=" + std::to_string(limit),
                       "--core=unlimited"}});
      EXPECT_TRUE(run.status == 0 || run.status == 7 || run.status == 14)
          << run.status << " " << run.errors;
      if (run.status != 0) {
        EXPECT_NE(std::string::npos, run.output.find(" in module IRTALL"));
      }
    }
  }
  for (const auto& entry : fs::directory_iterator(board.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("core"))
        << entry.path();
}

}  // namespace
}  // namespace irtall::testing_util
