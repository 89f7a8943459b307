// SPDX-License-Identifier: MIT
// Runs on the same board at once, and readers of the bulletins while runs
// replace them: every bulletin anyone sees is a whole one.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "run/board.h"
#include "run/child_run.h"

namespace irtall::testing_util {
namespace {

using std::chrono::milliseconds;

// 60 areas over 20 folders: big enough that runs overlap.
void FillBoard(Board& board) {
  std::string list;
  for (int i = 0; i < 10; ++i)
    list += EntryLine("F" + std::to_string(i) + ".ZIP", 100 + i) + "\r\n";
  std::string records;
  for (int i = 1; i <= 60; ++i) {
    std::string folder = "L" + std::to_string(i % 20);
    records += "Area " + std::to_string(i) + "\r\n" + std::to_string(i) +
               "\r\n" + folder + "\\\r\n";
    if (i <= 20)
      board.SetFileList(folder + "/FILES.BBS", list);
  }
  board.SetAreaList(records);
}

ChildOptions RunIn(const Board& board, std::string_view epoch) {
  return {.arguments = {"--batch", "--quiet"},
          .directory = board.path(),
          .environment = FixedClock(epoch),
          .deadline = milliseconds(120000)};
}

// The two bulletins a run at `epoch` writes on `board`, from a run on a
// copy of it.
std::pair<std::string, std::string> Expected(std::string_view epoch) {
  Board board;
  FillBoard(board);
  ChildResult run = RunChild(RunIn(board, epoch));
  EXPECT_EQ(0, run.status) << run.output << run.errors;
  return {board.ColourBulletin(), board.PlainBulletin()};
}

// Two runs' bulletins differ only in the footer's time.
constexpr std::string_view kEpochs[] = {"763679265", "763679300"};

// 32 runs at once, half with each clock: each waits for the others' turns
// on DISPLAY, all succeed, and the pair left is one run's.
TEST(ConcurrentRuns, AllSucceedAndLeaveAPairFromOneRun) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::string_view epoch : kEpochs)
    pairs.push_back(Expected(epoch));
  ASSERT_NE(pairs[0].second, pairs[1].second);
  Board board;
  FillBoard(board);
  constexpr int kRounds = 3, kAtOnce = 32;
  int failed = 0, mixed = 0, torn = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<Child>> runs;
    for (int i = 0; i < kAtOnce; ++i)
      runs.push_back(std::make_unique<Child>(RunIn(board, kEpochs[i % 2])));
    for (auto& child : runs) {
      ChildResult run = child->Wait();
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(0, run.status) << run.output << run.errors;
      failed += run.status != 0;
    }
    auto pair = std::make_pair(board.ColourBulletin(), board.PlainBulletin());
    bool whole = false;
    for (const auto& expected : pairs) {
      whole |= expected.first == pair.first || expected.second == pair.second;
      if (expected.first == pair.first && expected.second != pair.second)
        ++mixed;
    }
    torn += !whole;
    EXPECT_TRUE(pair == pairs[0] || pair == pairs[1]) << "round " << round;
    EXPECT_EQ(TemporaryFiles(board / "DISPLAY"), std::vector<std::string>{});
  }
  std::cout << "concurrent runs: " << kRounds * kAtOnce << " in rounds of "
            << kAtOnce << ", failed " << failed << ", torn " << torn
            << ", mixed " << mixed << "\n";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(ConcurrentRuns, AReaderNeverSeesATornBulletinWhileRunsReplaceIt) {
  std::set<std::string> colours = {"old colour\r\n"},
                        plains = {"old plain\r\n"};
  for (std::string_view epoch : kEpochs) {
    auto [colour, plain] = Expected(epoch);
    colours.insert(colour);
    plains.insert(plain);
  }
  Board board;
  FillBoard(board);
  WriteFile(board / "DISPLAY/BULL0.ANS", "old colour\r\n");
  WriteFile(board / "DISPLAY/BULL0.ASC", "old plain\r\n");

  std::atomic<bool> done = false;
  std::atomic<long> reads = 0, torn = 0;
  std::string firstTorn;
  auto reader = [&](const std::string& path,
                    const std::set<std::string>& valid) {
    while (!done) {
      std::string content = ReadWhole(path);
      ++reads;
      if (valid.count(content) == 0 && torn++ == 0)
        firstTorn = path + " held " + std::to_string(content.size()) + " bytes";
    }
  };
  std::thread colourReader(reader, board / "DISPLAY/BULL0.ANS", colours);
  std::thread plainReader(reader, board / "DISPLAY/BULL0.ASC", plains);
  constexpr int kRuns = 100;
  int failed = 0;
  // Two runs at a time, alternating clocks, so that each replacement
  // changes the bytes.
  for (int i = 0; i < kRuns; i += 2) {
    Child first(RunIn(board, kEpochs[0]));
    Child second(RunIn(board, kEpochs[1]));
    failed += first.Wait().status != 0;
    failed += second.Wait().status != 0;
  }
  done = true;
  colourReader.join();
  plainReader.join();
  std::cout << "runs: " << kRuns << ", reads during the replacements: " << reads
            << ", torn: " << torn << "\n";
  EXPECT_EQ(0, failed);
  EXPECT_EQ(0, torn) << firstTorn;
  EXPECT_GT(reads, kRuns);
  EXPECT_EQ(TemporaryFiles(board / "DISPLAY"), std::vector<std::string>{});
}

}  // namespace
}  // namespace irtall::testing_util
