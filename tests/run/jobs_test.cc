// SPDX-License-Identifier: MIT
// Areas tallied on worker threads: a run gives the same bytes, warnings,
// failure and status with any number of threads as with one.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/board.h"

namespace irtall::testing_util {
namespace {

namespace fs = std::filesystem;

std::string Record(int number, const std::string& folder,
                   const std::string& description = "") {
  return (description.empty() ? "Area " + std::to_string(number)
                              : description) +
         "\r\n" + std::to_string(number) + "\r\n" + folder + "\r\n";
}

std::string List(int entries) {
  std::string list;
  for (int i = 0; i < entries; ++i)
    list += EntryLine("F" + std::to_string(i) + ".ZIP", 1000 + i) + "\r\n";
  return list;
}

// A list of more than one block of input, then a line too long to read:
// its count fails on a worker.
std::string BigList() {
  return List(3000);
}

// Areas 1 to `count` of every kind that is no failure: lists in either
// case, two host names for one list, a missing folder, a folder without a
// list, an empty list, LF line ends, shifted size fields, a description too
// wide for the row, and lists from a few lines to more than a block, so
// that the areas beyond the first ones have their lists read ahead.
std::string PlainAreas(Board& board, int count) {
  std::string areas;
  for (int number = 1; number <= count; ++number) {
    std::string folder = "A" + std::to_string(number);
    areas += Record(number, folder + "\\",
                    number % 9 == 4 ? std::string(70, 'W') : "");
    switch (number % 7) {
    case 0: break;  // no folder
    case 1: fs::create_directories(board / folder); break;
    case 2: board.SetFileList(folder + "/FILES.BBS", ""); break;
    case 3:
      board.SetFileList(folder + "/files.bbs",
                        EntryLine("A.ZIP", 5) + "\n" + EntryLine("B", 6));
      if (number % 2 == 0)
        board.SetFileList(folder + "/fILES.BBs", List(2));
      break;
    case 4:
      board.SetFileList(folder + "/Files.Bbs",
                        "X.ZIP       123456789 shifted\r\n");
      break;
    default: board.SetFileList(folder + "/FILES.BBS", List(number * 50));
    }
  }
  return areas;
}

struct BoardCase {
  const char* name;
  int status;  // of the run with one thread
  std::function<void(Board&)> make;
  // Texts the run with one thread says once each.
  std::vector<std::string> toldOnce = {};
};

const BoardCase kBoards[] = {
    {"warnings and rows", 0,
     [](Board& board) { board.SetAreaList(PlainAreas(board, 60)); }},
    // Area 20's list is a folder: its open fails while later areas would
    // already be counted.
    {"an open that fails", 75,
     [](Board& board) {
       std::string areas = PlainAreas(board, 40);
       fs::remove_all(board / "A20");
       fs::create_directories(board / "A20/FILES.BBS");
       board.SetAreaList(areas);
     }},
    // Area 10's long list ends in a line too long to read, and area 14's
    // open fails after it: the first in area order is reported.
    {"a count that fails before an open that fails", 5,
     [](Board& board) {
       std::string areas = PlainAreas(board, 30);
       fs::remove_all(board / "A10");
       board.SetFileList("A10/FILES.BBS", BigList() + std::string(40000, 'L'));
       fs::remove_all(board / "A14");
       fs::create_directories(board / "A14/FILES.BBS");
       board.SetAreaList(areas);
     }},
    // The list ends inside record 12, after area 11's list that cannot be
    // read and area 5's that can.
    {"a record that fails after a count that fails", 5,
     [](Board& board) {
       std::string areas = PlainAreas(board, 11) + "Area 12\r\n12\r\n";
       fs::remove_all(board / "A11");
       board.SetFileList("A11/FILES.BBS", BigList() + std::string(40000, 'L'));
       board.SetAreaList(areas);
     }},
    // Area 9's list fits in one block and cannot be read; area 12's long
    // one cannot either.
    {"a short list that fails before a long one", 5,
     [](Board& board) {
       std::string areas = PlainAreas(board, 20);
       fs::remove_all(board / "A9");
       board.SetFileList("A9/FILES.BBS", std::string(40000, 'S'));
       fs::remove_all(board / "A12");
       board.SetFileList("A12/FILES.BBS", BigList() + std::string(40000, 'L'));
       board.SetAreaList(areas);
     }},
    // Area 1's list, of sizes that are no plain numbers, takes far longer to
    // count than area 2's, which ends in a line too long to read: a failure
    // raised before area 2's turn would come before area 1's warning and
    // row.
    {"a list that fails at its end while an earlier one is counted", 5,
     [](Board& board) {
       board.SetAreaList(Record(1, "SLOW\\", std::string(70, 'W')) +
                         Record(2, "FAIL\\") + Record(3, "A3\\"));
       std::string slow;
       for (int i = 0; i < 400000; ++i)
         slow += "F" + std::to_string(i) + ".ZIP      1.5E2 x\r\n";
       board.SetFileList("SLOW/FILES.BBS", slow);
       board.SetFileList("FAIL/FILES.BBS", BigList() + std::string(40000, 'L'));
     }},
    {"a record that fails", 62,
     [](Board& board) {
       board.SetAreaList(PlainAreas(board, 25) + "Area 26\r\n26\r\n");
     }},
    // Doubtful names met by several areas, told once, with the first of
    // them in area order, whichever thread met them first: a DOSBox short
    // name two host folders may have, and two host folders of one DOS
    // name.
    {"lookup notes of later areas",
     0,
     [](Board& board) {
       std::string areas = PlainAreas(board, 30);
       for (const char* folder : {"uploads-2023", "uploads-2024"})
         board.SetFileList(std::string(folder) + "/FILES.BBS", List(3));
       fs::create_directories(board / "Games");
       board.SetFileList("games/FILES.BBS", List(4));
       for (int number = 31; number <= 46; ++number)
         areas += Record(number, number % 2 == 0 ? "UPLOAD~1\\" : "GAMES\\");
       board.SetAreaList(areas);
     },
     {"[short-names]: area 32 (Area 32): UPLOAD~1 in ",
      "[host-twins]: area 31 (Area 31): {}/Games and {}/games have the same "
      "DOS "
      "name GAMES"}},
};

struct Outcome {
  RunResult run;
  std::string colour;
  std::string plain;
};

Outcome RunWith(const Board& board, std::vector<std::string> arguments) {
  arguments.push_back("--batch");
  Outcome outcome{.run = board.Run(arguments)};
  outcome.colour = board.ColourBulletin();
  outcome.plain = board.PlainBulletin();
  return outcome;
}

// A run on threads gives what the run on one gave, byte for byte.
void ExpectSameRun(const Outcome& one, const Outcome& many,
                   const std::string& what) {
  EXPECT_EQ(one.run.status, many.run.status) << what << many.run.output;
  EXPECT_EQ(one.run.output, many.run.output) << what;
  EXPECT_EQ(one.run.errors, many.run.errors) << what;
  EXPECT_EQ(one.colour, many.colour) << what;
  EXPECT_EQ(one.plain, many.plain) << what;
}

TEST(Jobs, EveryNumberOfThreadsGivesWhatOneThreadGives) {
  for (const BoardCase& c : kBoards) {
    Board board;
    c.make(board);
    fs::create_directories(board / "DISPLAY");
    WriteFile(board / "DISPLAY/BULL0.ANS", "old colour");
    WriteFile(board / "DISPLAY/BULL0.ASC", "old plain");
    Outcome one = RunWith(board, {"--jobs", "1"});
    ASSERT_FALSE(one.run.errors.empty()) << c.name;
    EXPECT_EQ(c.status, one.run.status) << c.name;
    for (std::string text : c.toldOnce) {
      for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
        text.replace(at, 2, board.path());
      std::size_t first = one.run.errors.find(text);
      EXPECT_NE(std::string::npos, first) << text << "\n" << one.run.errors;
      EXPECT_EQ(std::string::npos, one.run.errors.find(text, first + 1))
          << text;
    }
    // The check hands every area's failure over and goes on.
    Outcome check = RunWith(board, {"--check", "--jobs", "1"});
    for (const std::vector<std::string>& jobs :
         {std::vector<std::string>{}, {"--jobs", "3"}, {"-j", "8"}}) {
      std::string what = std::string(c.name) + " with " +
                         (jobs.empty() ? "the default" : jobs[1]);
      ExpectSameRun(one, RunWith(board, jobs), what);
      std::vector<std::string> checking = jobs;
      checking.push_back("--check");
      ExpectSameRun(check, RunWith(board, checking), what + ", --check");
    }
  }
}

// Under a low limit on open files the workers hold no file that one thread
// would need: lists of every size, many of them read ahead, and the same
// run as on one thread.
TEST(Jobs, ALowLimitOnOpenFilesGivesWhatOneThreadGives) {
  Board board;
  std::string areas = PlainAreas(board, 60);
  for (int number = 61; number <= 120; ++number) {
    std::string folder = "B" + std::to_string(number);
    areas += Record(number, folder + "\\");
    board.SetFileList(folder + "/FILES.BBS", List(1200 + number));
  }
  board.SetAreaList(areas);
  Outcome one = RunWith(board, {"--jobs", "1"});
  ASSERT_EQ(0, one.run.status) << one.run.output;
  struct rlimit before;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  for (rlim_t files : {rlim_t{24}, rlim_t{48}, rlim_t{80}, rlim_t{160}}) {
    struct rlimit low = before;
    low.rlim_cur = std::min(files, before.rlim_max);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    Outcome many = RunWith(board, {"-j", "8"});
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &before));
    ExpectSameRun(one, many,
                  "at most " + std::to_string(files) + " open files");
  }
}

// Under a limit on address space that leaves little room for the workers'
// stacks and arenas, they take none that one thread would need.
TEST(Jobs, ALowLimitOnAddressSpaceGivesWhatOneThreadGives) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
#endif
#endif
  Board board;
  board.SetAreaList(PlainAreas(board, 80));
  auto run = [&board](std::uint64_t megabytes, const char* jobs) {
    RunResult result =
        RunIrtall({.arguments = {"--batch", "--jobs", jobs},
                   .directory = board.path(),
                   .environment = {{"SOURCE_DATE_EPOCH", "763679265"}},
                   .addressSpace = megabytes << 20});
    return Outcome{.run = std::move(result),
                   .colour = board.ColourBulletin(),
                   .plain = board.PlainBulletin()};
  };
  for (std::uint64_t megabytes :
       {std::uint64_t{48}, std::uint64_t{96}, std::uint64_t{200}}) {
    Outcome one = run(megabytes, "1");
    ASSERT_EQ(0, one.run.status) << megabytes << " MB: " << one.run.errors;
    ExpectSameRun(one, run(megabytes, "8"),
                  "at most " + std::to_string(megabytes) + " MB");
  }
}

TEST(Jobs, RefusesANumberOfThreadsOutOfRange) {
  Board board;
  board.SetAreaList(Record(1, "A\\"));
  for (const char* jobs : {"0", "257", "x", ""}) {
    RunResult run = board.Run({"--jobs", jobs});
    EXPECT_EQ(2, run.status) << jobs;
    EXPECT_NE(std::string::npos, run.errors.find("--jobs")) << run.errors;
  }
}

}  // namespace
}  // namespace irtall::testing_util
