// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM, SIGHUP and the other signals that end a process stop a
// run at any moment: the run ends with status 128 + the signal (an exit or a
// death by the signal, as a shell shows both), the old bulletins stay as
// they were and no temporary file is left; a run the signal came too late
// for has replaced both bulletins.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "run/board.h"
#include "run/child_run.h"

namespace irtall::testing_util {
namespace {

using std::chrono::milliseconds;

// 500 areas over 100 folders, each list of 30 entries.
void FillBigBoard(Board& board) {
  std::string list;
  for (int i = 0; i < 30; ++i)
    list += EntryLine("F" + std::to_string(i) + ".ZIP", 1000 + i) + "\r\n";
  std::string records;
  for (int i = 1; i <= 500; ++i) {
    std::string folder = "L" + std::to_string(i % 100);
    records += "Area " + std::to_string(i) + "\r\n" + std::to_string(i) +
               "\r\n" + folder + "\\\r\n";
    if (i <= 100)
      board.SetFileList(folder + "/FILES.BBS", list);
  }
  board.SetAreaList(records);
}

ChildOptions RunIn(const Board& board) {
  return {.arguments = {"--batch"},
          .directory = board.path(),
          .environment = FixedClock(),
          .deadline = milliseconds(20000)};
}

struct Outcome {
  int interrupted = 0;
  int finished = 0;
};

const char* Which(std::string_view content, std::string_view old,
                  std::string_view replacement) {
  if (content == old)
    return "old";
  return content == replacement ? "new" : "neither old nor new";
}

// A signalled run kept the old pair; a finished one wrote the new pair.
void ExpectWholeOutcome(const Board& board, const ChildResult& run, int signal,
                        const std::string& newColour,
                        const std::string& newPlain, Outcome& outcome) {
  ASSERT_FALSE(run.timedOut);
  const char* colour = Which(board.ColourBulletin(), kOldColour, newColour);
  const char* plain = Which(board.PlainBulletin(), kOldPlain, newPlain);
  if (run.status == 128 + signal) {
    ++outcome.interrupted;
    EXPECT_STREQ("old", colour) << "stopped by the signal, colour bulletin";
    EXPECT_STREQ("old", plain) << "stopped by the signal, plain bulletin";
  } else {
    ++outcome.finished;
    EXPECT_EQ(0, run.status) << run.output << run.errors;
    EXPECT_STREQ("new", colour) << "finished, colour bulletin";
    EXPECT_STREQ("new", plain) << "finished, plain bulletin";
  }
  EXPECT_EQ(TemporaryFiles(board / "DISPLAY"), std::vector<std::string>{});
}

TEST(Signals, AtRandomMomentsStopTheRunAndKeepTheOldBulletins) {
  Board board;
  FillBigBoard(board);
  // The shortest of three runs, so that a run slowed by the machine's load
  // does not push most moments past the end.
  auto length = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    auto start = std::chrono::steady_clock::now();
    ChildResult run = RunChild(RunIn(board));
    length = std::min(length, std::chrono::steady_clock::now() - start);
    ASSERT_EQ(0, run.status) << run.output << run.errors;
  }
  const std::string newColour = board.ColourBulletin();
  const std::string newPlain = board.PlainBulletin();
  ASSERT_EQ("", BulletinPairProblem(newPlain, newColour));

  // A fixed seed; the moments still differ from run to run with the load.
  std::mt19937 random(20240521);
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(length).count());
  Outcome outcome;
  int sent = 0;
  for (int round = 0; round < 4; ++round) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
      SCOPED_TRACE("signal " + std::to_string(signal) + ", round " +
                   std::to_string(round));
      board.WriteOldBulletins();
      Child child(RunIn(board));
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      child.Signal(signal);
      ++sent;
      ExpectWholeOutcome(board, child.Wait(), signal, newColour, newPlain,
                         outcome);
    }
  }
  std::cout << "signals sent: " << sent << ", runs stopped "
            << outcome.interrupted << ", runs finished first "
            << outcome.finished << "\n";
  // Most moments fall inside the run; if none did the test proved nothing.
  EXPECT_GE(outcome.interrupted, sent / 5);
}

// The bulletins are renamed over the old ones one after the other; a signal
// right after either rename must still leave a pair that belongs together,
// and a status that says which pair it is.
TEST(Signals, RightAfterABulletinIsRenamedLeaveAMatchingPair) {
  Board board;
  FillBigBoard(board);
  ASSERT_EQ(0, RunChild(RunIn(board)).status);
  const std::string newColour = board.ColourBulletin();
  const std::string newPlain = board.PlainBulletin();
  Outcome outcome;
  for (const char* renamed : {"BULL0.ANS", "BULL0.ASC"}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string("SIGTERM after ") + renamed + " was renamed");
      board.WriteOldBulletins();
      FileWatch watch(board / "DISPLAY", IN_MOVED_TO);
      ASSERT_TRUE(watch.ok());
      Child child(RunIn(board));
      if (watch.WaitFor(IN_MOVED_TO, renamed, milliseconds(20000)))
        child.Signal(SIGTERM);
      ExpectWholeOutcome(board, child.Wait(), SIGTERM, newColour, newPlain,
                         outcome);
    }
  }
}

}  // namespace
}  // namespace irtall::testing_util
