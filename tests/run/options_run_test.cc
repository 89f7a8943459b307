// SPDX-License-Identifier: MIT
// Whole runs with the options a sysop or a scheduler gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "run/board.h"

namespace irtall::testing_util {
namespace {

// Each area is a record of three lines. The first has a list with one file in it; the second lies
// on E:, a drive that no test using this board maps, so those runs also meet an area they cannot
// reach.
void MakeSmallBoard(Board& board) {
  board.SetAreaList("Uploads\r\n1\r\nUPL\\\r\nCD-ROM\r\n2\r\nE:\\CD\\\r\n");
  board.SetFileList("upl/files.bbs", EntryLine("A.ZIP", 1234) + "\r\n");
}

TEST(Options, QuietPrintsNothingAfterAGoodRunButStillReportsFailures) {
  Board board;
  MakeSmallBoard(board);
  RunResult run = board.Run({"--quiet"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.output);
  EXPECT_NE("", board.PlainBulletin());
  // Emptied, the area list makes the second run fail on its first record. The report is then
  // expected at offset 0, so a quiet run must keep the banner back even when it fails.
  board.SetAreaList("");
  run = board.Run({"--quiet"});
  // 62 is the number BASIC gives "Input past end of file"; the exit status is the number of the
  // reported error.
  EXPECT_EQ(62, run.status);
  EXPECT_EQ(0u, run.output.find("\r\nInput past end of file in module"));
}

TEST(Options, DirectoryAndDriveStandForTheWorkingFolderAndTheEnvironment) {
  Board board, files;
  board.SetAreaList("Uploads\r\n1\r\nD:\\UPL\\\r\n");
  files.SetFileList("UPL/FILES.BBS", EntryLine("A.ZIP", 99) + "\r\n");
  RunResult run =
      RunIrtall({.arguments = {"--directory", board.path(), "--drive",
                               "D:=" + files.path(), "--", "7"},
                 .environment = {{"SOURCE_DATE_EPOCH", "0"}}});
  EXPECT_EQ(0, run.status) << run.output << run.errors;
  EXPECT_NE(std::string::npos,
            board.PlainBulletin("7").find("    1     Uploads"));
  // With D: mapped and the list found there is nothing to warn of, so even a warning would fail
  // the test.
  EXPECT_EQ("", run.errors);
}

TEST(Options, AHintSaysHowToMapDrivesWhenAreasNameUnmappedOnes) {
  Board board;
  MakeSmallBoard(board);
  RunResult run = board.Run();
  EXPECT_EQ(0, run.status);
  // An area on an unmapped drive does not fail the run. The hint belongs to the standard error
  // alone, so that the screen output stays as it is.
  EXPECT_NE(std::string::npos, run.errors.find("IRTALL_DRIVE_"));
  EXPECT_EQ(std::string::npos, run.output.find("IRTALL_DRIVE_"));
}

TEST(Options, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
  Board board;
  MakeSmallBoard(board);
  for (const char* word : {"-h", "--help"}) {
    RunResult help = board.Run({word});
    EXPECT_EQ(0, help.status);
    for (const char* text :
         {"--drive", "-b, --batch", "IRTALL_BATCH", "--dosbox-conf FILE",
          "IRTALL_DOSBOX_CONF", "SOURCE_DATE_EPOCH", "NO_COLOR", "Exit status"})
      EXPECT_NE(std::string::npos, help.output.find(text)) << text;
  }
  for (const char* word : {"-V", "--version"}) {
    // The 7 by itself would ask for a bulletin; here the version must win over it.
    RunResult version = board.Run({"7", word});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.output.find("irtall "));
    EXPECT_NE(std::string::npos,
              version.output.find("\nCopyright (C) 2026 the irtall authors\n"
                                  "License MIT"));
  }
  // DISPLAY/ is listed with nothing under it: none of the runs above wrote a bulletin, not even
  // the ones given a number.
  EXPECT_EQ((std::vector<std::string>{"AREAS/", "AREAS/FAREA1.BBS", "DISPLAY/",
                                      "upl/", "upl/files.bbs"}),
            ListTree(board.path()));
}

TEST(Options, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* word : {"--help", "-V"}) {
    // Every write to /dev/full fails for lack of space. Short text can sit in a buffer until the
    // program ends, so a failed flush has to count as well as a failed write.
    std::string command =
        std::string(IRTALL_BINARY) + " " + word + " >/dev/full 2>/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << word;
    EXPECT_EQ(1, WEXITSTATUS(status)) << word;
  }
}

TEST(Options, OptionsAfterTheNumberAndNumbersAfterTheEndOfOptions) {
  Board board;
  MakeSmallBoard(board);
  RunResult run = board.Run({"7", "--quiet"});
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_EQ("", run.output);
  EXPECT_NE("", board.PlainBulletin("7"));
  // After "--" a leading dash no longer makes an option, so -5 is a bulletin number here; without
  // the "--" it is refused, as the next test shows.
  run = board.Run({"-q", "--", "-5"});
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_NE("", board.PlainBulletin("-5"));
}

TEST(Options, WordsThatAreNoOptionAreRefusedBeforeAnythingHappens) {
  Board board;
  MakeSmallBoard(board);
  for (const char* word : {"-x", "-5", "--frobnicate", "-v"}) {
    RunResult run = board.Run({word});
    EXPECT_EQ(2, run.status) << word;
    EXPECT_EQ("", run.output) << word;
    EXPECT_NE(std::string::npos, run.errors.find(word));
    // The message offers the way out for a word that was meant as a number: the same word after
    // "--".
    EXPECT_NE(std::string::npos,
              run.errors.find(std::string("irtall -- ") + word));
  }
  // --show takes one file, so a second operand is a usage error with the same status.
  EXPECT_EQ(2, board.Run({"--show", "A", "B"}).status);
  EXPECT_EQ((std::vector<std::string>{"AREAS/", "AREAS/FAREA1.BBS", "DISPLAY/",
                                      "upl/", "upl/files.bbs"}),
            ListTree(board.path()));
}

TEST(Options, ASourceDateEpochThatIsNoWholeNumberOfSecondsIsRefused) {
  Board board;
  MakeSmallBoard(board);
  // Common number parsers take a sign or a leading blank, or stop quietly at the "s" of "5s"; here
  // the whole value must be digits. The last one has twenty digits and does not fit in 64 bits.
  for (const char* epoch :
       {"abc", "12.5", "-1", "+5", " 5", "5s", "99999999999999999999"}) {
    RunResult run = board.Run({"--batch"}, {{"SOURCE_DATE_EPOCH", epoch}});
    EXPECT_EQ(2, run.status) << epoch;
    EXPECT_EQ("", run.output) << epoch;
    EXPECT_NE(std::string::npos, run.errors.find("SOURCE_DATE_EPOCH")) << epoch;
  }
  // This has to come before the runs below, which succeed and write bulletin 0.
  EXPECT_FALSE(PathExists(board / "DISPLAY/BULL0.ASC"));
  for (const char* epoch : {"0", "", "253402300799"}) {
    RunResult run = board.Run({}, {{"SOURCE_DATE_EPOCH", epoch}});
    EXPECT_EQ(0, run.status) << epoch << run.errors;
  }
}

// Only SGR sequences of colour and intensity act, and only with colour on;
// every other sequence (conceal, a clear, a cursor move) shows as glyphs,
// and "@CLS@" clears only as a line of its own.
TEST(Options, ShowPassesOnlyColoursAndShowsEverythingElse) {
  Board board;
  // The file is in code page 437: 82 is e acute, C9 CD BB are box corners and a bar. The last
  // "@CLS@" has no line end and still counts as a line of its own, while the one before " x" is
  // plain text.
  WriteFile(board / "X.ANS",
            "@CLS@\r\n\x1b[1;33mCaf\x82 \xc9\xcd\xbb\x1b[2J\x07\r\n"
            "\x1b[8mhidden\x1b[0;5;7;22;39;49;97;107m @CLS@ x\r\n@CLS@");
  struct ShowCase {
    std::vector<std::string> options;
    std::map<std::string, std::string> environment;
    bool colour;
  };
  // An explicit --color wins over NO_COLOR; without an option, the output being no terminal turns
  // colour off.
  const ShowCase cases[] = {
      {{"--color=always"}, {}, true},
      {{"--color"}, {{"NO_COLOR", "1"}}, true},
      {{}, {}, false},  // auto, and no terminal
      {{"--color=never"}, {}, false},
  };
  for (const ShowCase& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--show", board / "X.ANS"});
    RunResult run =
        RunIrtall({.arguments = arguments, .environment = c.environment});
    EXPECT_EQ(0, run.status);
    // With colour off the two colour sequences vanish; they do not turn into glyphs as the refused
    // ones do.
    std::string colours = c.colour ? "\x1b[1;33m" : "";
    std::string second = c.colour ? "\x1b[0;5;7;22;39;49;97;107m" : "";
    // The text comes out as UTF-8 with LF line ends. An escape that may not act shows as a left
    // arrow and the bell byte as a bullet. With colour on, a reset closes the output so that the
    // terminal is left in its own colours.
    EXPECT_EQ(colours +
                  "Caf\u00e9 \u2554\u2550\u2557\u2190[2J\u2022\n"
                  "\u2190[8mhidden" +
                  second + " @CLS@ x\n" + (c.colour ? "\x1b[0m" : ""),
              run.output)
        << testing::PrintToString(c.options);
  }
  EXPECT_EQ(2, RunIrtall({.arguments = {"--show", board / "NONE"}}).status);
  EXPECT_EQ(2, RunIrtall({.arguments = {"--color=sometimes"}}).status);
}

// A sequence, a CR LF and an "@CLS@" line each cut by the edge of a 64 KiB
// block read are taken whole.
TEST(Options, ShowTakesWhatABlockEdgeCutsWhole) {
  Board board;
  // The escape stands at offset 65533, so the first block of 65536 bytes ends after "\x1b[1" and
  // the "m" opens the second. The CR at 131071 ends the second block and its LF opens the third.
  std::string file = std::string(65533, 'A') + "\x1b[1mB\r\n" +
                     std::string(65531, 'C') + "\r\n@CLS@\r\nend";
  // Guards the arithmetic: a changed length above would move the CR off the edge and the test
  // would no longer try the cut.
  ASSERT_EQ('\r', file[131071]);
  WriteFile(board / "EDGE.ANS", file);
  RunResult run = RunIrtall(
      {.arguments = {"--color=always", "--show", board / "EDGE.ANS"}});
  EXPECT_EQ(0, run.status);
  // Compared inside EXPECT_TRUE so that a failure prints the size, not two texts of 128 KiB.
  EXPECT_TRUE(run.output == std::string(65533, 'A') + "\x1b[1mB\n" +
                                std::string(65531, 'C') + "\nend\x1b[0m")
      << run.output.size();
}

// A file far bigger than the memory the run takes streams through it.
TEST(Options, ShowStreamsAHugeSparseFile) {
  Board board;
  const std::string big = board / "BIG.ANS";
  WriteFile(big, "start\r\n");
  // Growing the file by truncate leaves a hole that reads as zero bytes, so 64 MiB take next to no
  // disk space.
  ASSERT_EQ(0, truncate(big.c_str(), 64LL << 20));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The output is of no interest and would be large; the test spawns the child itself because it
  // needs the process id while the run goes on.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string binary = IRTALL_BINARY, show = "--show";
  char* argv[] = {binary.data(), show.data(), const_cast<char*>(big.c_str()),
                  nullptr};
  pid_t child = -1;
  ASSERT_EQ(0, posix_spawn(&child, argv[0], &actions, nullptr, argv, environ));
  posix_spawn_file_actions_destroy(&actions);
  // The peak since the exec, from /proc while it runs: wait4's figure would
  // count the test's own memory too, which the child had before its exec.
  long peakKb = 0;
  int status = 0;
  // Memory is read before waitpid, so the id still belongs to this child. VmHWM only grows, so the
  // last reading before the exit comes close to the peak; an ended child has no such line and
  // leaves the figure alone.
  for (;;) {
    std::ifstream memory("/proc/" + std::to_string(child) + "/status");
    for (std::string line; std::getline(memory, line);)
      if (line.starts_with("VmHWM:"))
        peakKb = std::max(peakKb, std::stol(line.substr(6)));
    pid_t ended = waitpid(child, &status, WNOHANG);
    ASSERT_NE(-1, ended);
    if (ended == child)
      break;
    usleep(5000);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Without a single reading the peak would stay 0 and the limit below would pass without having
  // tested anything.
  EXPECT_GT(peakKb, 0);
  // 40 MiB lies below the 64 MiB of the file, so a run that held the whole file in memory would
  // fail.
  EXPECT_LT(peakKb, 40 * 1024) << "kB at the peak";
}

}  // namespace
}  // namespace irtall::testing_util
