// SPDX-License-Identifier: MIT
// Whole runs of the built irtall on tiny boards.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "run/board.h"

namespace irtall::testing_util {
namespace {

// The three areas of the bulletin's worked example: 12 files of 1,234,567
// bytes, an area without a list, and 3 files of 45,678 bytes.
void MakeWorkedExample(Board& board) {
  // GAMES gets no folder at all, which makes area 2 the one without a list.
  board.SetAreaList(
      "General Utilities\r\n1\r\nUTIL\\\r\n"
      "Games\r\n2\r\nGAMES\\\r\n"
      "Communications Programs\r\n3\r\nCOMM\\\r\n");
  // Eleven files of 100,000 bytes and one of 134,567 give 12 files and 1,234,567 bytes.
  std::string utilities;
  for (int i = 0; i < 11; ++i)
    utilities +=
        EntryLine("UTIL" + std::to_string(i) + ".ZIP", 100000) + "\r\n";
  utilities += EntryLine("LAST.ZIP", 134567) + "\r\n";
  board.SetFileList("UTIL/FILES.BBS", utilities);
  // 15,000 + 15,000 + 15,678 = 45,678 bytes. The list's name is in lower case here and in capitals
  // in UTIL, so a run has to find both.
  board.SetFileList("COMM/files.bbs", EntryLine("A.ZIP", 15000) + "\r\n" +
                                          EntryLine("B.ZIP", 15000) + "\r\n" +
                                          EntryLine("C.ZIP", 15678) + "\r\n");
}

// The number is the one the run settles on, not the argument as typed: "abc" closes with BULLABC.
std::string Closing(std::string_view number) {
  std::string n(number);
  return "Done!   The files BULL" + n + ".ANS and BULL" + n +
         ".ASC have been created and\r\nare in the DISPLAY\\ directory.\r\n";
}

// Builds the progress part from the area names in list order, numbered from 1. The CR LF stands
// between the areas, not before the first, since the banner already ends its own line; one more
// closes the last area.
std::string ProgressOutput(const std::vector<std::string>& texts) {
  std::string output;
  for (std::size_t i = 0; i < texts.size(); ++i)
    output += (i == 0 ? "" : "\r\n") + kBlanking + "\r\nWorking on file area " +
              std::to_string(i + 1) + " - " + texts[i];
  return output + "\r\n";
}

TEST(WholeRun, TheWorkedExampleMatchesToTheByte) {
  Board board;
  MakeWorkedExample(board);
  RunResult run = board.Run({"7"});
  EXPECT_EQ(0, run.status) << run.output << run.errors;
  // The source folder is a string literal from the build, joined to the path at compile time.
  std::string golden = IRTALL_SOURCE_DIR "/tests/data/worked_example/";
  EXPECT_TRUE(
      SameBytes(ReadFile(golden + "BULL7.ASC"), board.PlainBulletin("7")));
  EXPECT_TRUE(
      SameBytes(ReadFile(golden + "BULL7.ANS"), board.ColourBulletin("7")));
  // The whole screen is compared, from banner to closing lines, so a stray or missing line end
  // anywhere shows up.
  EXPECT_TRUE(SameBytes(kBannerOutput +
                            ProgressOutput({"General Utilities", "Games",
                                            "Communications Programs"}) +
                            kTotalsNotice + "\r\n" + Closing("7"),
                        run.output));
  // The area without a list is named, with where the run looked.
  EXPECT_EQ(
      "irtall: warning [missing-folder]: area 2 (Games): "
      "GAMES\\FILES.BBS (" +
          board.path() +
          "/GAMES/FILES.BBS): no row: the folder GAMES does not exist (" +
          board.path() + "/GAMES)\n",
      run.errors);
}

// Taking every colour entry out of the colour bulletin leaves the plain one.
TEST(WholeRun, ThePlainBulletinIsTheColourOneWithoutItsEntries) {
  Board board;
  MakeWorkedExample(board);
  ASSERT_EQ(0, board.Run().status);
  std::string colour = board.ColourBulletin();
  // Each entry is taken to be 7 bytes long, as in ESC [1;33m. One of another length would leave
  // bytes behind or eat text, and the comparison below would fail.
  for (std::size_t at; (at = colour.find('\x1b')) != std::string::npos;)
    colour.erase(at, 7);
  std::string plain = board.PlainBulletin();
  EXPECT_TRUE(SameBytes(plain, colour));
  std::size_t lines = 0;
  // Stepping by 2 moves past the pair just found; otherwise the search would find the same one
  // forever.
  for (std::size_t at = 0; (at = plain.find("\r\n", at)) != std::string::npos;
       at += 2)
    ++lines;
  EXPECT_EQ(13u + 2u, lines);
  // The last five bytes are a full stop, its line end and an empty line.
  EXPECT_EQ(".\r\n\r\n", plain.substr(plain.size() - 5));
  EXPECT_EQ(std::string::npos, plain.find('\x1b'));
}

TEST(WholeRun, TheBulletinNumberComesFromTheCommandLine) {
  // No argument means bulletin 0, a leading blank is dropped and small letters become capitals.
  struct {
    std::vector<std::string> arguments;
    std::string number;
  } const cases[] = {
      {{}, "0"},
      {{" 12"}, "12"},
      {{"abc"}, "ABC"},
  };
  for (const auto& c : cases) {
    Board board;
    MakeWorkedExample(board);
    RunResult run = board.Run(c.arguments);
    EXPECT_EQ(0, run.status);
    // Only the end of the output is compared, because that is where the number shows.
    EXPECT_EQ(Closing(c.number),
              run.output.substr(run.output.size() - Closing(c.number).size()));
    // Reading by the settled number checks the file's name too. The size is the same for numbers
    // of one, two and three characters, so the number does not lengthen the text.
    EXPECT_EQ(855u, board.PlainBulletin(c.number).size()) << c.number;
  }
}

TEST(WholeRun, AMissingConfigurationFileIsReportedAndNothingIsTouched) {
  Board board;
  RunResult run = board.Run();
  EXPECT_EQ(1, run.status);
  // This failure has its own message and status 1, without a location code; an empty list, tested
  // below, ends in a report with status 62.
  EXPECT_EQ(
      kBannerOutput + "ERROR!  CAN'T FIND FILE AREA CONFIGURATION FILE.\r\n",
      run.output);
  EXPECT_EQ((std::vector<std::string>{"DISPLAY/"}), ListTree(board.path()));
}

// The report's location code is fixed per place; only its form is checked.
void ExpectReport(const RunResult& run, std::string_view message) {
  // The blanks before "at address" are part of the expected text. This helper uses ASSERT, which
  // returns from the function it is in, so it has to return void, and a failure here does not stop
  // the calling test.
  std::string lead =
      "\r\n" + std::string(message) + " in module IRTALL   at address ";
  // Searched from the end, because the report is the last thing a failed run prints.
  std::size_t at = run.output.rfind(lead);
  ASSERT_NE(std::string::npos, at) << run.output;
  std::string code = run.output.substr(at + lead.size());
  // A code such as 0210:0004 has 9 characters, and CR LF makes 11. Checking the length first keeps
  // the indexing below in range, and shows that nothing follows the report.
  ASSERT_EQ(11u, code.size()) << code;
  EXPECT_EQ(':', code[4]);
  EXPECT_EQ("\r\n", code.substr(9));
  // The offsets skip 4, the colon. Digits and capitals A to F pass; small letters do not.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u})
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(code[i])) &&
                !std::islower(static_cast<unsigned char>(code[i])))
        << code;
}

TEST(FailedRun, ABulletinNumberTooLongForANameFailsAndKeepsTheOldBulletins) {
  Board board;
  MakeWorkedExample(board);
  // BULL12345 has nine characters, one more than a DOS name allows before the dot.
  WriteFile(board / "DISPLAY/BULL12345.ANS", "old");
  RunResult run = board.Run({"12345"});
  EXPECT_EQ(64, run.status);
  ExpectReport(run, "Bad file name");
  EXPECT_EQ(kBannerOutput, run.output.substr(0, kBannerOutput.size()));
  // The tree is what it was before the run: no .ASC file and no leftover beside the old bulletin.
  EXPECT_EQ(
      (std::vector<std::string>{
          "AREAS/", "AREAS/FAREA1.BBS", "COMM/", "COMM/files.bbs", "DISPLAY/",
          "DISPLAY/BULL12345.ANS", "UTIL/", "UTIL/FILES.BBS"}),
      ListTree(board.path()));
}

TEST(FailedRun, WithoutADisplayFolderNothingIsCreated) {
  Board board;
  MakeWorkedExample(board);
  // This removes only an empty folder, which DISPLAY still is before the first run.
  std::filesystem::remove(board / "DISPLAY");
  RunResult run = board.Run();
  EXPECT_EQ(76, run.status);
  EXPECT_EQ(kBannerOutput, run.output.substr(0, kBannerOutput.size()));
  ExpectReport(run, "Path not found");
  EXPECT_FALSE(PathExists(board / "DISPLAY"));
}

TEST(FailedRun, AnEmptyConfigurationFileFailsAndKeepsTheOldBulletins) {
  Board board;
  board.SetAreaList("");
  WriteFile(board / "DISPLAY/BULL0.ANS", "old ans");
  WriteFile(board / "DISPLAY/BULL0.ASC", "old asc");
  RunResult run = board.Run();
  EXPECT_EQ(62, run.status);
  // 55 is the length of the expected text after the banner, so the report must follow the banner
  // directly, with no progress line between, and the code itself is left out.
  EXPECT_EQ(kBannerOutput +
                "\r\nInput past end of file in module IRTALL   at address ",
            run.output.substr(0, kBannerOutput.size() + 55));
  EXPECT_EQ("old ans", board.ColourBulletin());
  EXPECT_EQ("old asc", board.PlainBulletin());
  EXPECT_EQ(
      (std::vector<std::string>{"AREAS/", "AREAS/FAREA1.BBS", "DISPLAY/",
                                "DISPLAY/BULL0.ANS", "DISPLAY/BULL0.ASC"}),
      ListTree(board.path()));
}

// A redirected run's output is written in blocks; none may be lost or come
// after the report.
TEST(FailedRun, EveryProgressLineComesBeforeTheReport) {
  Board board;
  std::string areas, progress;
  // The areas name a folder that does not exist, which costs each its row but does not stop the
  // run; 300 of them make the output long enough to fill blocks.
  for (int i = 1; i <= 300; ++i) {
    areas += "Area " + std::to_string(i) + "\r\n1\r\nNONE\\\r\n";
    progress += "\r\n" + kBlanking + "\r\nWorking on file area " +
                std::to_string(i) + " - Area " + std::to_string(i);
  }
  // The extra empty line starts record 301 with an empty description and then the file ends, so
  // the run announces that area and fails inside its record.
  board.SetAreaList(areas + "\r\n");
  RunResult run = board.Run();
  EXPECT_EQ(62, run.status);
  // substr(2) drops the CR LF before the first area, which follows the banner directly, as in
  // ProgressOutput.
  std::string expected = kBannerOutput + progress.substr(2) + "\r\n" +
                         kBlanking + "\r\nWorking on file area 301 - " +
                         "\r\nInput past end of file in module IRTALL   at";
  EXPECT_TRUE(SameBytes(expected, run.output.substr(0, expected.size())));
}

}  // namespace
}  // namespace irtall::testing_util
