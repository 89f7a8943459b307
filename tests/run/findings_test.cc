// SPDX-License-Identifier: MIT
// What a run tells the sysop on the standard error, and the tally's
// deliberate changes from DOS, through whole runs of the built irtall.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "run/board.h"

namespace irtall::testing_util {
namespace {

// An empty list and an area past 2^31 bytes get their rows; DOS stopped the
// run with 62 and with 6 there.
TEST(TallyChanges, AnEmptyListAndADvdAreaGetTheirRows) {
  Board board;
  board.SetAreaList(
      "New area\r\n1\r\nNEW\\\r\nDVD archive\r\n2\r\nDVD\\\r\n"
      "Sub only\r\n3\r\nSUB\\\r\n");
  board.SetFileList("NEW/FILES.BBS", "");
  std::string dvds;
  for (int i = 0; i < 30; ++i)
    dvds += EntryLine("DISC" + std::to_string(i) + ".ISO", 99999999) + "\r\n";
  board.SetFileList("DVD/FILES.BBS", dvds);
  board.SetFileList("SUB/FILES.BBS", "\x1a" + EntryLine("X.ZIP", 5));
  RunResult run = board.Run();
  ASSERT_EQ(0, run.status) << run.output << run.errors;
  std::string plain = board.PlainBulletin();
  for (std::string_view row : {
           "    1     New area                                         0     "
           "         0",
           "    2     DVD archive                                     30     "
           "2,999,999,970",
           "    3     Sub only                                         0     "
           "         0",
       })
    EXPECT_NE(std::string::npos, plain.find(std::string(row) + "\r\n"))
        << row << "\n"
        << plain;
  EXPECT_NE(std::string::npos,
            plain.find("2,999,999,970\r\n", plain.find("Totals")));
}

// After its 255-byte window a decimal number's type suffix still counts,
// and a based number has no window: each of these is a Type mismatch.
TEST(TallyChanges, LongNumbersKeepTheirTypeSuffix) {
  const std::string kNumbers[] = {
      "1.5" + std::string(252, '\t') + "%",
      "40000" + std::string(250, '\t') + "%",
      "&H" + std::string(300, '0') + "1FFFF%",
  };
  for (const std::string& number : kNumbers) {
    SCOPED_TRACE(number.substr(0, 5));
    Board board;
    board.SetAreaList("Area\r\n" + number + "\r\nA\\\r\n");
    board.SetFileList("A/FILES.BBS", EntryLine("X.ZIP", 1) + "\r\n");
    RunResult run = board.Run();
    EXPECT_EQ(13, run.status) << run.output << run.errors;
  }
}

}  // namespace
}  // namespace irtall::testing_util
