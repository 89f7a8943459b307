// SPDX-License-Identifier: MIT
// Hostile boards: texts at and past the longest text, names at and past the
// longest name, ".." chains that climb, binary garbage, NUL bytes and a huge
// configuration file. Each gives the result the reading rules fix, never a
// crash, and memory stays flat however long the board.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "run/board.h"
#include "run/child_run.h"
#include "support/failure.h"

namespace irtall::testing_util {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

ChildResult RunOn(const std::string& folder,
                  std::map<std::string, std::string> environment = {},
                  std::vector<std::string> arguments = {"--batch"}) {
  environment.merge(FixedClock());
  // Without the allocator's quarantine a sanitized run's memory shows what
  // the run itself keeps.
  environment.emplace("ASAN_OPTIONS", "quarantine_size_mb=0");
  return RunChild({.arguments = std::move(arguments),
                   .directory = folder,
                   .environment = std::move(environment),
                   .deadline = milliseconds(60000)});
}

void WriteOldBulletins(const std::string& board) {
  WriteFile(board + "/DISPLAY/BULL0.ANS", kOldColour);
  WriteFile(board + "/DISPLAY/BULL0.ASC", kOldPlain);
}

// A good run wrote a whole pair; a failed one kept the old pair; neither
// crashed nor left a temporary file.
void ExpectCleanEnd(const std::string& board, const ChildResult& run) {
  ASSERT_FALSE(run.timedOut);
  EXPECT_LT(run.status, 128) << "a crash: " << run.errors;
  std::string colour = ReadFile(board + "/DISPLAY/BULL0.ANS");
  std::string plain = ReadFile(board + "/DISPLAY/BULL0.ASC");
  if (run.status == 0) {
    EXPECT_EQ("", BulletinPairProblem(plain, colour));
  } else {
    EXPECT_NE("Unprintable error",
              support::FailureMessage(
                  static_cast<support::FailureNumber>(run.status)))
        << run.status;
    EXPECT_TRUE(kOldColour == colour) << "not the old bulletin";
    EXPECT_TRUE(kOldPlain == plain) << "not the old bulletin";
  }
  EXPECT_EQ(TemporaryFiles(board + "/DISPLAY"), std::vector<std::string>{});
}

// The plain bulletin's area rows.
std::vector<std::string> Rows(const std::string& plain) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end;
       (end = plain.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(plain.substr(at, end - at));
  if (lines.size() < 13)
    return {};
  return {lines.begin() + 8, lines.end() - 5};
}

struct LongTextCase {
  const char* name;
  std::string areaList, fileList;
  int status;
  std::size_t rows;
};

std::string Record(std::string_view description, std::string_view number,
                   std::string_view directory) {
  return std::string(description) + "\r\n" + std::string(number) + "\r\n" +
         std::string(directory) + "\r\n";
}

std::string EntryOfLength(std::size_t length) {
  std::string line = EntryLine("BIG.ZIP", 123, "");
  line.resize(length, 'x');
  return line + "\r\n";
}

// 32,767 bytes is the longest text; one byte more is 5 "Illegal function
// call" wherever the text grows: a line of either file, a field, or the file
// list name the directory makes.
std::vector<LongTextCase> LongTextCases() {
  const std::string one = EntryLine("X.ZIP", 7) + "\r\n";
  return {
      {"a file list line of 32,767 bytes", Record("Area", "1", "A\\"),
       EntryOfLength(32767), 0, 1},
      {"a file list line of 32,768 bytes", Record("Area", "1", "A\\"),
       EntryOfLength(32768), 5, 0},
      {"a description of 32,767 bytes",
       Record(std::string(32767, 'd'), "1", "A\\"), one, 0, 1},
      {"a description of 32,768 bytes",
       Record(std::string(32768, 'd'), "1", "A\\"), one, 5, 0},
      // The number field takes in the LF of the description's line end.
      {"a number field of an LF and 32,766 digits",
       Record("Area", "1" + std::string(32765, '0'), "A\\"), one, 0, 1},
      {"a number field of an LF and 32,767 digits",
       Record("Area", "1" + std::string(32766, '0'), "A\\"), one, 5, 0},
      {"a directory that makes a list name of 32,767 bytes",
       Record("Area", "1", std::string(32758, 'D')), one, 0, 0},
      {"a directory that makes a list name of 32,768 bytes",
       Record("Area", "1", std::string(32759, 'D')), one, 5, 0},
  };
}

TEST(HostileInput, TextsUpToTheLongestAreReadAndLongerOnesFail) {
  for (const LongTextCase& c : LongTextCases()) {
    SCOPED_TRACE(c.name);
    Board board;
    board.SetAreaList(c.areaList);
    board.SetFileList("A/FILES.BBS", c.fileList);
    WriteOldBulletins(board.path());
    ChildResult run = RunOn(board.path());
    EXPECT_EQ(c.status, run.status) << run.output.substr(
        run.output.size() - std::min<std::size_t>(run.output.size(), 200));
    ExpectCleanEnd(board.path(), run);
    if (c.status == 5) {
      EXPECT_NE(std::string::npos,
                run.output.find("\r\nIllegal function call in module"));
    } else {
      EXPECT_EQ(c.rows, Rows(board.PlainBulletin()).size());
    }
  }
}

// Twelve folders of eight characters: "C:\" and them take 111 characters.
std::string TwelveFolders() {
  std::string path;
  for (int i = 0; i < 12; ++i)
    path += std::string(8, static_cast<char>('A' + i)) + "\\";
  return path;
}

std::string HostPath(std::string dosPath) {
  std::replace(dosPath.begin(), dosPath.end(), '\\', '/');
  return dosPath;
}

// The existence probe finds a file list whose name is too long to open: the
// run then fails when it opens it.
TEST(HostileInput, AFileListNameOf128CharactersOpensAnd129IsABadFileName) {
  struct {
    const char* last;  // the last folder: C:\ + 12 folders + it + FILES.BBS
    int status;
  } const cases[] = {{"SEVENCH", 0}, {"EIGHTCHR", 64}};
  for (const auto& c : cases) {
    std::string directory = TwelveFolders() + c.last + "\\";
    SCOPED_TRACE("C:\\" + directory + "FILES.BBS");
    ASSERT_EQ(c.status == 0 ? 128u : 129u,
              3 + directory.size() + std::string_view("FILES.BBS").size());
    Board board;
    board.SetAreaList(Record("Deep", "1", directory));
    board.SetFileList(HostPath(directory) + "FILES.BBS",
                      EntryLine("X.ZIP", 5) + "\r\n");
    WriteOldBulletins(board.path());
    ChildResult run = RunOn(board.path());
    EXPECT_EQ(c.status, run.status) << run.output;
    ExpectCleanEnd(board.path(), run);
    if (c.status == 0) {
      EXPECT_EQ(1u, Rows(board.PlainBulletin()).size());
    } else {
      EXPECT_NE(std::string::npos, run.output.find("\r\nBad file name in"));
    }
  }
}

// Run deep below drive C:, the bulletin's own name grows with the current
// folder: "DISPLAY\BULL0.ANS" after twelve folders is 128 characters; after
// eleven and a nine-character "ABCDEFG.H" it is 129, and the run fails
// before anything is written (the configuration file's name, one shorter,
// still opens).
TEST(HostileInput, ABulletinNameOf128CharactersIsWrittenAnd129IsABadFileName) {
  std::string eleven = TwelveFolders().substr(0, 11 * 9);
  struct {
    std::string below;
    int status;
  } const cases[] = {{TwelveFolders(), 0}, {eleven + "ABCDEFG.H\\", 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE("C:\\" + c.below + "DISPLAY\\BULL0.ANS");
    ScopedTempDir drive;
    std::string board = drive / HostPath(c.below);
    fs::create_directories(board + "/DISPLAY");
    WriteFile(board + "/AREAS/FAREA1.BBS", Record("Area", "1", "A\\"));
    WriteFile(board + "/A/FILES.BBS", EntryLine("X.ZIP", 5) + "\r\n");
    WriteOldBulletins(board);
    ChildResult run = RunOn(board, {{"IRTALL_DRIVE_C", drive.path()}});
    EXPECT_EQ(c.status, run.status) << run.output << run.errors;
    ExpectCleanEnd(board, run);
  }
}

// ".." goes back within drive C: and never above its root, however long the
// chain: a list beside the drive's folder is never read.
TEST(HostileInput, DotDotChainsStayOnTheDrive) {
  ScopedTempDir outside;
  WriteFile(outside / "OUT/FILES.BBS", EntryLine("ESCAPED.ZIP", 999) + "\r\n");
  std::string board = outside / "root";
  fs::create_directories(board + "/DISPLAY");
  WriteFile(board + "/A/FILES.BBS", EntryLine("X.ZIP", 5) + "\r\n");
  std::string chain;
  for (int i = 0; i < 3000; ++i)
    chain += "A\\..\\";
  WriteFile(board + "/AREAS/FAREA1.BBS",
            Record("Back and forth", "1", chain + "A\\") +
                Record("Above the root", "2", "..\\OUT\\") +
                Record("Above it midway", "3", "A\\..\\..\\OUT\\") +
                Record("From the root", "4", "C:\\..\\OUT\\") +
                Record("Many above", "5", chain + "..\\..\\..\\..\\OUT\\"));
  WriteOldBulletins(board);
  ChildResult run = RunOn(board, {{"IRTALL_DRIVE_C", board}});
  ASSERT_EQ(0, run.status) << run.output << run.errors;
  ExpectCleanEnd(board, run);
  std::vector<std::string> rows = Rows(ReadFile(board + "/DISPLAY/BULL0.ASC"));
  ASSERT_EQ(1u, rows.size());
  EXPECT_TRUE(rows[0].starts_with("    1     Back and forth")) << rows[0];
  EXPECT_TRUE(rows[0].ends_with("     1              5")) << rows[0];
}

// NUL is dropped inside fields and ends a size, but stays in a description
// and keeps a list line that starts with it from counting.
TEST(HostileInput, NulBytesEverywhereGiveTheDescribedRow) {
  using namespace std::literals;
  Board board;
  board.SetAreaList("Desc\0ription\r\n\0\x31\0\r\n\0A\0\\\0\r\n"s);
  board.SetFileList("A/FILES.BBS",
                    "\0NUL.ZIP       100 starts with NUL\r\n"
                    "N\0L.ZIP       200 a NUL in the name\r\n"
                    "SIZE.ZIP       12\0 34 a NUL in the size\r\n"
                    "\0\r\n"s);
  WriteOldBulletins(board.path());
  ChildResult run = RunOn(board.path());
  ASSERT_EQ(0, run.status) << run.output;
  ExpectCleanEnd(board.path(), run);
  std::vector<std::string> rows = Rows(board.PlainBulletin());
  ASSERT_EQ(1u, rows.size());
  EXPECT_TRUE(SameBytes("    1     " + "Desc\0ription"s + std::string(32, ' ') +
                            "     2            212",
                        rows[0]));
}

TEST(HostileInput, BinaryGarbageEndsCleanly) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  auto garbage = [&](std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
      // Line ends now and then, so that some boards get past the first
      // record.
      int b = byte(random);
      bytes += b < 24 ? '\r' : b < 40 ? '\n' : static_cast<char>(b);
    }
    return bytes;
  };
  int good = 0;
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("board " + std::to_string(i));
    Board board;
    // Half the boards have a sound configuration and a garbage list.
    board.SetAreaList(i % 2 == 0 ? garbage(4096)
                                 : Record("Area", "1", "A\\") +
                                       Record("Area", "2", ""));
    board.SetFileList("A/FILES.BBS", garbage(4096));
    board.SetFileList("FILES.BBS", garbage(4096));
    WriteOldBulletins(board.path());
    ChildResult run = RunOn(board.path());
    ExpectCleanEnd(board.path(), run);
    good += run.status == 0;
  }
  std::cout << "garbage boards run to the end: " << good << " of 12\n";
}

// 100,000 records, each but every hundredth naming a folder of its own that
// does not exist.
std::string ManyRecords(int count) {
  std::string records;
  records.reserve(static_cast<std::size_t>(count) * 32);
  for (int i = 1; i <= count; ++i) {
    std::string number = std::to_string(i);
    records.append("Area ").append(number).append("\r\n");
    records.append(number).append("\r\n");
    if (i % 100 == 0)
      records.append("A\\\r\n");
    else
      records.append("NONE").append(number).append("\\\r\n");
  }
  return records;
}

TEST(HostileInput, AHundredThousandRecordsRunInFlatMemory) {
  Board small, big;
  for (Board* board : {&small, &big})
    board->SetFileList("A/FILES.BBS", EntryLine("X.ZIP", 5) + "\r\n");
  small.SetAreaList(ManyRecords(1000));
  big.SetAreaList(ManyRecords(100000));
  WriteOldBulletins(big.path());
  // AddressSanitizer's allocator keeps memory for each worker that a board
  // of more areas starts, and more of it the more areas they take: its
  // build measures the run on one thread, any other build on the default.
#if defined(__SANITIZE_ADDRESS__)
  const std::vector<std::string> arguments = {"--batch", "--jobs", "1"};
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  const std::vector<std::string> arguments = {"--batch", "--jobs", "1"};
#else
  const std::vector<std::string> arguments = {"--batch"};
#endif
#else
  const std::vector<std::string> arguments = {"--batch"};
#endif
  ChildResult smallRun = RunOn(small.path(), {}, arguments);
  ChildResult bigRun = RunOn(big.path(), {}, arguments);
  ASSERT_EQ(0, smallRun.status);
  ASSERT_EQ(0, bigRun.status) << bigRun.errors;
  ExpectCleanEnd(big.path(), bigRun);
  std::vector<std::string> rows = Rows(big.PlainBulletin());
  ASSERT_EQ(1000u, rows.size());
  // The six-digit area number keeps all its digits.
  EXPECT_TRUE(rows.back().starts_with("100000     Area 100000 "))
      << rows.back();
  std::cout << "peak memory: " << smallRun.peakRssKb
            << " KB for 1,000 records, " << bigRun.peakRssKb
            << " KB for 100,000\n";
  // Keeping as little as 40 bytes a record would pass 4 MB.
  EXPECT_GT(smallRun.peakRssKb, 0);
  EXPECT_LT(bigRun.peakRssKb - smallRun.peakRssKb, 4096);
}

}  // namespace
}  // namespace irtall::testing_util
