// SPDX-License-Identifier: MIT
// Whole runs where the bulletins were once at risk: closed standard streams,
// a symbolic link planted at a bulletin's name, another run holding DISPLAY,
// a file-size limit, and runs killed with SIGKILL before the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "run/board.h"
#include "run/child_run.h"

namespace irtall::testing_util {
namespace {

using std::chrono::milliseconds;

// 40 areas, each with a list of two entries.
void FillBoard(Board& board) {
  std::string records;
  for (int i = 1; i <= 40; ++i) {
    std::string folder = "A" + std::to_string(i);
    records += "Area " + std::to_string(i) + "\r\n1\r\n" + folder + "\\\r\n";
    board.SetFileList(
        folder + "/FILES.BBS",
        EntryLine("X.ZIP", 100 * i) + "\r\n" + EntryLine("Y.ZIP", i) + "\r\n");
  }
  board.SetAreaList(records);
}

std::vector<std::string> Display(const Board& board) {
  return ListTree(board / "DISPLAY");
}

// Runs irtall in `board` under the shell's `ulimit` `limit`; gives the exit
// status.
int RunUnderLimit(const Board& board, const std::string& limit) {
  std::string command = "cd '" + board.path() + "' && ulimit " + limit +
                        " && SOURCE_DATE_EPOCH=763679265 exec '" IRTALL_BINARY
                        "' --batch </dev/null >/dev/null 2>/dev/null";
  int status = std::system(("/bin/sh -c \"" + command + "\"").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With 0, 1 and 2 closed, the bulletins are the same as with them open:
// no file of the run takes the place of a standard stream.
TEST(BulletinSafety, ClosedStandardStreamsChangeNothing) {
  Board board;
  FillBoard(board);
  ASSERT_EQ(0, board.Run({"--batch"}).status);
  const std::string colour = board.ColourBulletin();
  const std::string plain = board.PlainBulletin();
  for (std::string closed : {"<&- >&-", "<&- >&- 2>&-", ">&-", "2>&-"}) {
    board.WriteOldBulletins();
    std::string command = "cd '" + board.path() +
                          "' && SOURCE_DATE_EPOCH=763679265 '" IRTALL_BINARY
                          "' --batch " +
                          closed;
    int status = std::system(("/bin/sh -c \"" + command + "\"").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << closed;
    EXPECT_EQ(colour, board.ColourBulletin()) << closed;
    EXPECT_EQ(plain, board.PlainBulletin()) << closed;
    EXPECT_EQ((std::vector<std::string>{"BULL0.ANS", "BULL0.ASC"}),
              Display(board));
  }
}

// A link at a bulletin's name is replaced by the bulletin; what it points
// to, outside DISPLAY or not there at all, stays as it was.
TEST(BulletinSafety, APlantedSymbolicLinkIsReplacedNeverFollowed) {
  Board board;
  FillBoard(board);
  WriteFile(board / "outside.txt", "not a bulletin");
  std::filesystem::create_symlink(board / "outside.txt",
                                  board / "DISPLAY/BULL0.ANS");
  std::filesystem::create_symlink("../nowhere/BULL0.ASC",
                                  board / "DISPLAY/BULL0.ASC");
  RunResult run = board.Run({"--batch"});
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_EQ("not a bulletin", ReadFile(board / "outside.txt"));
  EXPECT_FALSE(PathExists(board / "nowhere"));
  for (const char* name : {"DISPLAY/BULL0.ANS", "DISPLAY/BULL0.ASC"})
    EXPECT_FALSE(std::filesystem::is_symlink(board / name)) << name;
  EXPECT_EQ("",
            BulletinPairProblem(board.PlainBulletin(), board.ColourBulletin()));
  EXPECT_NE(std::string::npos, run.errors.find("is a symbolic link"))
      << run.errors;
}

// Another process holds DISPLAY: a run waits --wait seconds, then ends with
// status 4 and a line that says why, having touched nothing.
TEST(BulletinSafety, ARunThatCannotGetDisplayEndsWithFourAndTouchesNothing) {
  Board board;
  FillBoard(board);
  board.WriteOldBulletins();
  int fd =
      open((board / "DISPLAY").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  for (const char* wait : {"0", "1"}) {
    RunResult run = board.Run({"--batch", "--wait", wait});
    EXPECT_EQ(4, run.status) << wait;
    EXPECT_NE(std::string::npos, run.errors.find("another run is writing"))
        << run.errors;
    EXPECT_EQ(kOldColour, board.ColourBulletin());
    EXPECT_EQ(kOldPlain, board.PlainBulletin());
    EXPECT_EQ((std::vector<std::string>{"BULL0.ANS", "BULL0.ASC"}),
              Display(board));
  }
  // Once the holder lets go, a waiting run does its whole work.
  Child waiting({.arguments = {"--batch", "--wait", "20"},
                 .directory = board.path(),
                 .environment = FixedClock()});
  std::this_thread::sleep_for(milliseconds(200));
  close(fd);
  ChildResult run = waiting.Wait();
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_EQ("",
            BulletinPairProblem(board.PlainBulletin(), board.ColourBulletin()));
  EXPECT_EQ(2, board.Run({"--wait", "x"}).status);
}

// A file-size limit is a full disk (61), not the end by SIGXFSZ.
TEST(BulletinSafety, AFileSizeLimitIsADiskFull) {
  Board board;
  FillBoard(board);
  board.WriteOldBulletins();
  EXPECT_EQ(61, RunUnderLimit(board, "-f 2"));
  EXPECT_EQ(kOldColour, board.ColourBulletin());
  EXPECT_EQ(kOldPlain, board.PlainBulletin());
  EXPECT_EQ((std::vector<std::string>{"BULL0.ANS", "BULL0.ASC"}),
            Display(board));
}

// SIGKILL at any moment leaves at worst what the next run cleans up: after
// it, both bulletins are whole and DISPLAY holds nothing else.
TEST(BulletinSafety, KilledRunsLeaveNothingThatOutlivesTheNextRun) {
  Board board;
  FillBoard(board);
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> moment(0, 30000);
  int killed = 0;
  for (int round = 0; round < 20; ++round) {
    Child child({.arguments = {"--batch"},
                 .directory = board.path(),
                 .environment = FixedClock()});
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    child.Signal(SIGKILL);
    killed += child.Wait().status == 128 + SIGKILL;
  }
  RunResult run = board.Run({"--batch"});
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_EQ("",
            BulletinPairProblem(board.PlainBulletin(), board.ColourBulletin()));
  EXPECT_EQ((std::vector<std::string>{"BULL0.ANS", "BULL0.ASC"}),
            Display(board));
  std::cout << "runs killed: " << killed << " of 20\n";
}

}  // namespace
}  // namespace irtall::testing_util
