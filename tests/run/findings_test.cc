// SPDX-License-Identifier: MIT
// What a run tells the sysop on the standard error, and the tally's
// deliberate changes from DOS, through whole runs of the built irtall.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "run/board.h"

namespace irtall::testing_util {
namespace {

namespace fs = std::filesystem;

// The worked example's board: area 1 with 12 files, area 2 without a
// folder, area 3 with 3.
constexpr std::string_view kAreas =
    "General Utilities\r\n1\r\nUTIL\\\r\n"
    "Games\r\n2\r\nGAMES\\\r\n"
    "Communications Programs\r\n3\r\nCOMM\\\r\n";

std::string CommList(std::string_view lineEnd) {
  std::string list;
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
    list += EntryLine(name, 15000) + std::string(lineEnd);
  return list;
}

// Twenty entries, every tenth line ended with CR, the others with `lineEnd`.
std::string MixedList(std::string_view lineEnd) {
  std::string list;
  for (int i = 1; i <= 20; ++i)
    list += EntryLine("F" + std::to_string(i) + ".ZIP", i) +
            (i % 10 == 0 ? "\r" : "") + std::string(lineEnd);
  return list;
}

void MakeExample(Board& board) {
  board.SetAreaList(kAreas);
  std::string utilities;
  for (int i = 0; i < 12; ++i)
    utilities += EntryLine("U" + std::to_string(i) + ".ZIP", 100000) + "\r\n";
  board.SetFileList("UTIL/FILES.BBS", utilities);
  board.SetFileList("COMM/files.bbs", CommList("\r\n"));
}

std::string Replaced(std::string text, std::string_view from,
                     std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The size of each entry shifted one column right: columns 14-21 hold
// "   15000" and column 22 a digit.
std::string ShiftedList(char column22) {
  std::string list;
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
    list += std::string(name) + std::string(13 - 5, ' ') + "   15000" +
            column22 + " A file\r\n";
  return list;
}

// Each entry's size begun in column 13 where `column13` is a digit, then
// `rest`: without it the lines end inside the size field.
std::string LeftShiftedList(char column13, std::string_view rest = "") {
  std::string list;
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"})
    list += std::string(name) + std::string(12 - 5, ' ') + column13 + "5000" +
            std::string(rest) + "\r\n";
  return list;
}

// A DOS DIR listing saved as a file list: its sizes end in column 26, and
// of its five entries three reach column 22; `blank` stands in columns 13
// and 22 of every line.
std::string DirListing(char blank = '\0') {
  std::string listing =
      " Volume in drive C is GAMES\r\n"
      " Directory of C:\\GAMES\\DOOM\r\n"
      "\r\n"
      ".            <DIR>        15-04-95  12:00\r\n"
      "..           <DIR>        15-04-95  12:00\r\n"
      "DEMOWAD  WAD        56,602 15-04-95  12:00\r\n"
      "README   TXT         1,774 15-04-95  12:00\r\n"
      "SETUP    EXE        50,000 15-04-95  12:00\r\n"
      "        3 file(s)        108,376 bytes\r\n";
  if (blank == '\0')
    return listing;
  std::string blanked;
  for (std::size_t start = 0, end; start < listing.size(); start = end + 2) {
    end = listing.find("\r\n", start);
    std::string line = listing.substr(start, end - start);
    for (std::size_t column : {13u, 22u})
      if (line.size() >= column)
        line[column - 1] = blank;
    blanked += line + "\r\n";
  }
  return blanked;
}

struct WarningCase {
  const char* what;
  // Makes the case from the example board, and a board without the
  // warning's cause that the board must see the same (none: the example).
  std::function<void(Board&)> make, twin;
  std::vector<std::string> said;  // in the standard error; {} the board
  std::map<std::string, std::string> environment;
};

const WarningCase kWarningCases[] = {
    {"an area folder missing",
     [](Board&) {},
     nullptr,
     {"irtall: warning [missing-folder]: area 2 (Games): GAMES\\FILES.BBS "
      "({}/GAMES/FILES.BBS): no row: "
      "the folder GAMES does not exist ({}/GAMES)"}},
    {"an unmapped drive, with C: mapped",
     [](Board& board) {
       board.SetAreaList(Replaced(std::string(kAreas), "GAMES", "E:\\GAMES"));
     },
     nullptr,
     {"irtall: warning [unmapped-drive]: area 2 (Games): E:\\GAMES\\FILES.BBS: "
      "no row: its drive E: is "
      "not mapped; map it as IRTALL_DRIVE_E=/path"},
     {{"IRTALL_DRIVE_C", "."}}},
    {"a folder without a list",
     [](Board& board) { WriteFile(board / "GAMES/README.TXT", "x"); },
     nullptr,
     {"irtall: warning [no-list]: area 2 (Games): "
      "GAMES\\FILES.BBS ({}/GAMES/FILES.BBS): no row: the folder {}/GAMES "
      "holds no FILES.BBS"}},
    {"two host folders for one DOS name",
     [](Board& board) {
       fs::create_directories(board / "GAMES/old");
       fs::create_directories(board / "games/new");
     },
     nullptr,
     {"irtall: warning [host-twins]: area 2 (Games): {}/GAMES and {}/games "
      "have the same DOS name GAMES; {}/GAMES was taken, and {}/games is "
      "GAMES~1 (DOSBox's short name)",
      "no row: the folder {}/GAMES holds no FILES.BBS"}},
    {"a list with LF line ends",
     [](Board& board) { board.SetFileList("COMM/files.bbs", CommList("\n")); },
     [](Board& board) { board.SetFileList("COMM/files.bbs", CommList("")); },
     {"irtall: warning [line-ends]: area 3 (Communications Programs): "
      "COMM\\FILES.BBS "
      "({}/COMM/files.bbs): its lines end in LF alone (3 LFs, 0 CRs)",
      "unix2dos"}},
    {"a list with a few CRs among many LFs",
     [](Board& board) { board.SetFileList("COMM/files.bbs", MixedList("\n")); },
     [](Board& board) { board.SetFileList("COMM/files.bbs", MixedList("")); },
     {"COMM\\FILES.BBS ({}/COMM/files.bbs): its lines end in LF alone (20 "
      "LFs, 2 CRs)"}},
    {"an area list with LF line ends",
     [](Board& board) {
       board.SetAreaList(Replaced(std::string(kAreas), "\r\n", "\n"));
     },
     [](Board& board) {
       board.SetAreaList(Replaced(std::string(kAreas), "\r\n", ""));
     },
     {"irtall: warning [line-ends]: AREAS\\FAREA1.BBS ({}/AREAS/FAREA1.BBS): "
      "its lines end in LF "
      "alone (9 LFs, 0 CRs): as the board reads it, the lines run together"}},
    {"size fields shifted right",
     [](Board& board) {
       board.SetFileList("COMM/files.bbs", ShiftedList('0'));
     },
     [](Board& board) {
       board.SetFileList("COMM/files.bbs", ShiftedList(' '));
     },
     {"irtall: warning [shifted-sizes]: area 3 (Communications Programs): "
      "COMM\\FILES.BBS ({}/COMM/files.bbs): the size fields look shifted out "
      "of columns 14-21 (digits in column 13 or 22 in 3 of 3 entries"}},
    {"a DOS DIR listing",
     [](Board& board) { board.SetFileList("COMM/files.bbs", DirListing()); },
     [](Board& board) { board.SetFileList("COMM/files.bbs", DirListing(' ')); },
     {"irtall: warning [shifted-sizes]: area 3 (Communications Programs): "
      "COMM\\FILES.BBS ({}/COMM/files.bbs): the size fields look shifted out "
      "of columns 14-21 (digits in column 13 or 22 in 3 of 5 entries, as a "
      "DOS DIR listing has them)"}},
    {"size fields shifted left, lines ending inside the field",
     [](Board& board) {
       board.SetFileList("COMM/files.bbs", LeftShiftedList('1'));
     },
     [](Board& board) {
       board.SetFileList("COMM/files.bbs", LeftShiftedList(' '));
     },
     {"irtall: warning [shifted-sizes]: area 3 (Communications Programs): "
      "COMM\\FILES.BBS ({}/COMM/files.bbs): the size fields look shifted out "
      "of columns 14-21 (digits in column 13 or 22 in 3 of 3 entries"}},
    {"size fields shifted left, no digit in column 22",
     [](Board& board) {
       board.SetFileList("COMM/files.bbs", LeftShiftedList('1', "     A file"));
     },
     [](Board& board) {
       board.SetFileList("COMM/files.bbs", LeftShiftedList(' ', "     A file"));
     },
     {"irtall: warning [shifted-sizes]: area 3 (Communications Programs): "
      "COMM\\FILES.BBS ({}/COMM/files.bbs): the size fields look shifted out "
      "of columns 14-21 (digits in column 13 or 22 in 3 of 3 entries"}},
};

std::string WithBoard(std::string text, const Board& board) {
  return Replaced(std::move(text), "{}", board.path());
}

// Each warning names the area, the DOS name and the host path; the
// standard output and the bulletins stay what the board without the
// warning's cause gives, byte for byte.
TEST(Warnings, NameTheAreaAndThePathAndChangeNothingElse) {
  for (const WarningCase& c : kWarningCases) {
    SCOPED_TRACE(c.what);
    Board board, twin;
    MakeExample(board);
    MakeExample(twin);
    c.make(board);
    if (c.twin)
      c.twin(twin);
    std::map<std::string, std::string> environment;
    for (const auto& [name, value] : c.environment)
      environment[name] = value == "." ? board.path() : value;
    RunResult run = board.Run({"7"}, environment);
    for (auto& [name, value] : environment)
      if (value == board.path())
        value = twin.path();
    RunResult quiet = twin.Run({"7"}, environment);
    EXPECT_EQ(0, run.status) << run.errors;
    for (const std::string& said : c.said)
      EXPECT_NE(std::string::npos, run.errors.find(WithBoard(said, board)))
          << WithBoard(said, board) << "\nnot in\n"
          << run.errors;
    EXPECT_TRUE(SameBytes(quiet.output, run.output));
    EXPECT_TRUE(SameBytes(twin.ColourBulletin("7"), board.ColourBulletin("7")));
    EXPECT_TRUE(SameBytes(twin.PlainBulletin("7"), board.PlainBulletin("7")));
  }
}

// Names that share a DOS name are told only when a lookup takes that name:
// the board's folder holds them beside the area folders it is listed for.
TEST(Warnings, NamesThatNoAreaAsksForAreNotTold) {
  Board board;
  MakeExample(board);
  WriteFile(board / "Notes.txt", "a");
  WriteFile(board / "notes.txt", "b");
  WriteFile(board / "uploads-2024.txt", "c");
  WriteFile(board / "uploads-2025.txt", "d");
  RunResult run = board.Run({"--strict", "7"});
  EXPECT_EQ(3, run.status) << run.errors;  // area 2 has no folder
  EXPECT_EQ(std::string::npos, run.errors.find("same DOS name")) << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("1 warning")) << run.errors;
}

// Both streams to one log: the warning comes after the banner and the
// progress line it belongs to, on a line of its own, and the log less the
// warnings' lines is the standard output byte for byte.
TEST(Warnings, ALogOfBothStreamsReadsInOrder) {
  Board board;
  MakeExample(board);
  board.SetFileList("COMM/files.bbs", CommList("\n"));
  std::string log = board / "both.log", output = board / "output.log";
  std::string command =
      "cd '" + board.path() +
      "' && export SOURCE_DATE_EPOCH=763679265 && '" IRTALL_BINARY
      "' --batch 7 >'" +
      log + "' 2>&1 && '" IRTALL_BINARY "' --batch 7 >'" + output +
      "' 2>/dev/null";
  ASSERT_EQ(0, std::system(command.c_str()));
  std::string both = ReadFile(log);
  std::size_t banner = both.find("Item Rack TALLyworks");
  std::size_t progress = both.find("Working on file area 2 - Games");
  std::size_t warning = both.find("irtall: warning [missing-folder]: area 2");
  std::size_t totals = both.find("Creating Totals Line");
  EXPECT_LT(banner, progress) << both;
  EXPECT_LT(progress, warning) << both;
  EXPECT_LT(warning, totals) << both;
  std::string alone = both;
  int lines = 0;
  for (std::size_t at = 0;
       (at = alone.find("irtall:", at)) != std::string::npos; ++lines) {
    ASSERT_TRUE(at > 0 && alone[at - 1] == '\n') << both;
    std::size_t end = alone.find('\n', at);
    // The line break that went before it on the standard error goes too,
    // where it ended the progress line (the console's own end is CR LF).
    std::size_t from = alone[at - 2] != '\r' ? at - 1 : at;
    alone.erase(from, end + 1 - from);
    at = from;
  }
  EXPECT_EQ(2, lines) << both;
  EXPECT_TRUE(SameBytes(ReadFile(output), alone));
}

// A row wider than 79 columns is named with what makes it wide, and only
// advice that would narrow it.
TEST(Warnings, ARowWiderThan79ColumnsNamesItsCause) {
  std::string big;
  for (int i = 0; i < 1001; ++i)
    big += EntryLine("G" + std::to_string(i) + ".ZIP", 99999999) + "\r\n";
  struct Case {
    const char* what;
    std::string description;
    std::string list;
    std::vector<std::string> said;  // none: no warning
    std::string unsaid;
  };
  const Case cases[] = {
      {"a long description",
       std::string(49, 'W'),
       EntryLine("G.ZIP", 1) + "\r\n",
       {"irtall: warning [wide-row]: area 2 (" + std::string(49, 'W') +
        "): AREAS\\FAREA1.BBS ({}/AREAS/FAREA1.BBS) line 4: the "
        "description (49 characters, 44 made for it) makes the row 80 "
        "columns wide, and it wraps on a caller's 80-column screen; keep "
        "the description to 48 characters\n"},
       "Bytes"},
      {"a description that fits",
       std::string(48, 'W'),
       EntryLine("G.ZIP", 1) + "\r\n",
       {},
       ""},
      {"a Bytes figure of 15 columns",
       "S",
       big,
       {"irtall: warning [wide-row]: area 2 (S): the Bytes figure "
        "100,099,998,999 (15 columns, 10 made for it) makes the row 80 "
        "columns wide",
        "fewer files or bytes in the area", "--ignore wide-row:2"},
       "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    MakeExample(board);
    board.SetAreaList(Replaced(std::string(kAreas), "Games", c.description));
    board.SetFileList("GAMES/FILES.BBS", c.list);
    RunResult run = board.Run({"7"});
    EXPECT_EQ(0, run.status);
    if (c.said.empty()) {
      EXPECT_EQ(std::string::npos, run.errors.find("wide-row")) << run.errors;
    }
    for (const std::string& said : c.said)
      EXPECT_NE(std::string::npos, run.errors.find(WithBoard(said, board)))
          << said << "\nnot in\n"
          << run.errors;
    if (!c.unsaid.empty()) {
      EXPECT_EQ(std::string::npos, run.errors.find(c.unsaid)) << run.errors;
    }
  }
}

struct ContextCase {
  const char* what;
  std::function<void(Board&)> make;
  int status;
  std::string said;
  std::map<std::string, std::string> environment;
};

const ContextCase kContextCases[] = {
    {"a size that is no number",
     [](Board& board) {
       board.SetFileList("COMM/files.bbs", EntryLine("A.ZIP", 1) + "\r\n" +
                                               "B.ZIP          40000% x\r\n");
     },
     13,
     "irtall: COMM\\FILES.BBS ({}/COMM/files.bbs) line 2, columns 14-21 "
     "\"  40000%\": Type mismatch: the size field must be a number\n"},
    {"no DISPLAY folder",
     [](Board& board) { fs::remove_all(board / "DISPLAY"); }, 76,
     "irtall: DISPLAY\\BULL7.ANS: Path not found: the board has no DISPLAY "
     "folder ({}/DISPLAY)\n"},
    {"an area list ending inside a record",
     [](Board& board) {
       board.SetAreaList("General Utilities\r\n1\r\nUTIL\\\r\nGames\r\n");
     },
     62,
     "irtall: AREAS\\FAREA1.BBS ({}/AREAS/FAREA1.BBS) record 2 (lines 4-6), "
     "at its folder: Input past end of file: the file ends inside a record"},
    {"a list over 32,767 bytes with LF line ends",
     [](Board& board) {
       std::string list;
       for (int i = 0; i < 2000; ++i)
         list += EntryLine("F" + std::to_string(i) + ".ZIP", 1) + "\n";
       board.SetFileList("COMM/files.bbs", list);
     },
     5,
     "irtall: COMM\\FILES.BBS ({}/COMM/files.bbs): Illegal function call: a "
     "line longer than 32,767 bytes: the list's lines end in LF alone (2000 "
     "LFs, 0 CRs in its first 64 KiB), which the board reads as one line; "
     "convert it with unix2dos or sed -i 's/$/\\r/'\n"},
    {"a mapped drive whose folder is missing",
     [](Board& board) {
       board.SetAreaList(Replaced(std::string(kAreas), "GAMES", "D:\\GAMES"));
     },
     71,
     "irtall: D: ({}/gone): Disk not ready: the folder mapped to D: does not "
     "exist",
     {{"IRTALL_DRIVE_C", "."}, {"IRTALL_DRIVE_D", "./gone"}}},
};

// After the failure report, one line says what failed, where, and why.
TEST(FailureContext, NamesTheFileTheLineAndTheCause) {
  for (const ContextCase& c : kContextCases) {
    SCOPED_TRACE(c.what);
    Board board;
    MakeExample(board);
    fs::create_directories(board / "DISPLAY");
    c.make(board);
    std::map<std::string, std::string> environment;
    for (const auto& [name, value] : c.environment)
      environment[name] =
          value.starts_with(".") ? board.path() + value.substr(1) : value;
    RunResult run = board.Run({"7"}, environment);
    EXPECT_EQ(c.status, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.errors.find(WithBoard(c.said, board)))
        << WithBoard(c.said, board) << "\nnot in\n"
        << run.errors;
  }
}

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

// For the nightly job: a warning fails the run and keeps the old bulletins.
TEST(Strict, AWarningKeepsTheOldBulletinsAndExitsThree) {
  Board board;
  MakeExample(board);
  board.SetFileList("GAMES/FILES.BBS", EntryLine("G.ZIP", 1) + "\r\n");
  ASSERT_EQ(0, board.Run({"--strict", "7"}).status);
  std::string colour = board.ColourBulletin("7");
  std::string plain = board.PlainBulletin("7");
  ASSERT_NE("", plain);
  board.SetAreaList(Replaced(std::string(kAreas), "\r\n", "\n"));
  std::vector<std::string> before = TreeWithContents(board.path());
  RunResult run = board.Run({"--strict", "7"});
  EXPECT_EQ(3, run.status) << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("LF alone")) << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("irtall: --strict: 1 warning"))
      << run.errors;
  EXPECT_EQ(before, TreeWithContents(board.path()));
  // Without --strict the same warning changes nothing of the run's end.
  EXPECT_EQ(0, board.Run({"7"}).status);
}

// A dry run on the sample board: its rows, the area on the unmapped E:, and
// not a byte changed in the board.
TEST(Check, ListsTheRowsAndWarningsAndWritesNothing) {
  ScopedTempDir folder;
  std::string board = folder / "board";
  fs::copy(IRTALL_SOURCE_DIR "/examples/board", board,
           fs::copy_options::recursive);
  std::vector<std::string> before = TreeWithContents(board);
  RunResult run =
      RunIrtall({.arguments = {"--check", "7"}, .directory = board});
  EXPECT_EQ(3, run.status) << run.output << run.errors;
  EXPECT_EQ(before, TreeWithContents(board));
  for (std::string said : {
           "    1  Uploads from callers                             10     "
           "12,739,685\n       {}/files/uploads/files.bbs\n",
           "    5  Spiele für DOS (German games)",
           "warning [unmapped-drive]: area 6 (CD-ROM: Simtel Collection): "
           "E:\\SIMTEL\\FILES.BBS: "
           "no row: its drive E: is not mapped",
       })
    EXPECT_NE(std::string::npos, run.output.find(Replaced(said, "{}", board)))
        << said << "\nnot in\n"
        << run.output;
  EXPECT_EQ("", run.errors);
  // The header and the rows fit 80 columns, each list's path below its row.
  std::size_t rows = 0;
  for (std::size_t start = 0, end; start < run.output.size(); start = end + 1) {
    end = run.output.find('\n', start);
    std::string line = run.output.substr(start, end - start);
    if (line.starts_with("warning") || line.starts_with("       /"))
      continue;
    ++rows;
    std::size_t columns = 0;
    for (char byte : line)
      columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(columns, 80u) << line;
  }
  EXPECT_EQ(11u, rows) << run.output;
}

// One pass shows every problem: a bad list is reported and the next area
// still read; the status is the first failure's, as a run would end.
TEST(Check, GoesOnPastABadListAndEndsWithItsFailure) {
  Board board;
  MakeExample(board);
  board.SetFileList("UTIL/FILES.BBS", "A.ZIP          40000% x\r\n");
  board.SetFileList("COMM/files.bbs", "C.ZIP        1E999 x\r\n");
  board.SetFileList("GAMES/FILES.BBS", EntryLine("G.ZIP", 7) + "\r\n");
  std::vector<std::string> before = TreeWithContents(board.path());
  // Area 4 shares the folder of area 1, and fails alike.
  board.SetAreaList(std::string(kAreas) + "Utilities too\r\n4\r\nUTIL\\\r\n");
  RunResult run = board.Run({"--check"});
  EXPECT_EQ(13, run.status) << run.output;
  std::size_t first =
      run.output.find("failure: area 1 (General Utilities): UTIL\\FILES.BBS");
  std::size_t second = run.output.find(
      "failure: area 3 (Communications Programs): COMM\\FILES.BBS");
  std::size_t third =
      run.output.find("failure: area 4 (Utilities too): UTIL\\FILES.BBS");
  EXPECT_NE(std::string::npos, first) << run.output;
  EXPECT_LT(first, second) << run.output;
  EXPECT_LT(second, third) << run.output;
  board.SetAreaList(kAreas);
  EXPECT_EQ(before, TreeWithContents(board.path()));
  EXPECT_NE(std::string::npos, run.output.find("    2  Games ")) << run.output;
  // A good board checks clean.
  MakeExample(board);
  EXPECT_EQ(0, board.Run({"--check"}).status);
}

// An area list whose lines end in LF alone reads as one record: the check
// says so, as the run does.
TEST(Check, SaysThatTheAreaListsLinesEndInLfAlone) {
  Board board;
  MakeExample(board);
  board.SetAreaList(Replaced(std::string(kAreas), "\r\n", "\n"));
  RunResult run = board.Run({"--check"});
  EXPECT_EQ(3, run.status) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("AREAS\\FAREA1.BBS (" + board.path() +
                            "/AREAS/FAREA1.BBS): its lines end in LF alone"))
      << run.output;
}

// Acknowledged warnings: a silenced one is neither written nor counted for
// --strict, for the areas it is silenced for; --strict=NAMES fails only on
// those. The example board warns of area 2 (no folder) and area 3 (LF ends).
TEST(Acknowledged, SilencedWarningsNeitherShowNorFail) {
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    int status;
    std::vector<std::string> said, unsaid;
  };
  const std::string kArea2 = "[missing-folder]: area 2";
  const std::string kArea3 = "[line-ends]: area 3";
  const Case cases[] = {
      {{}, {}, 0, {kArea2, kArea3}, {}},
      {{"--ignore", "no-row:2"}, {}, 0, {kArea3}, {kArea2}},
      {{"--ignore", "missing-folder:1-2"}, {}, 0, {kArea3}, {kArea2}},
      {{"--ignore", "no-row:3"}, {}, 0, {kArea2, kArea3}, {}},
      {{"--ignore", "no-list"}, {}, 0, {kArea2}, {}},
      {{},
       {{"IRTALL_IGNORE", " no-row:2  line-ends "}},
       0,
       {},
       {kArea2, kArea3}},
      {{"--strict"}, {}, 3, {kArea2, kArea3, "--strict: 2 warning"}, {}},
      {{"--strict=line-ends", "--ignore", "no-row:2"},
       {},
       3,
       {kArea3, "--strict: 1 warning"},
       {kArea2}},
      {{"--strict=line-ends,shifted-sizes", "--ignore=line-ends:3"},
       {},
       0,
       {kArea2},
       {kArea3, "--strict"}},
      {{"--strict", "--ignore", "line-ends"},
       {{"IRTALL_IGNORE", "missing-folder"}},
       0,
       {},
       {kArea2, kArea3}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& word : c.arguments)
      trace += word + " ";
    for (const auto& [name, value] : c.environment)
      trace += name + "=" + value;
    SCOPED_TRACE(trace);
    Board board;
    MakeExample(board);
    board.SetFileList("COMM/files.bbs", CommList("\n"));
    board.WriteOldBulletins();
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--quiet");
    RunResult run = board.Run(arguments, c.environment);
    EXPECT_EQ(c.status, run.status) << run.errors;
    EXPECT_EQ("", run.output);
    EXPECT_EQ(c.status == 3, board.PlainBulletin() == kOldPlain);
    for (const std::string& said : c.said)
      EXPECT_NE(std::string::npos, run.errors.find(said)) << run.errors;
    for (const std::string& unsaid : c.unsaid)
      EXPECT_EQ(std::string::npos, run.errors.find(unsaid)) << run.errors;
    if (c.said.empty()) {
      EXPECT_EQ("", run.errors);
    }
  }
}

TEST(Acknowledged, AWarningNameThatIsNoneIsABadCommandLine) {
  Board board;
  MakeExample(board);
  for (const auto& [arguments, environment] :
       std::vector<std::pair<std::vector<std::string>,
                             std::map<std::string, std::string>>>{
           {{"--ignore", "no-rows:2"}, {}},
           {{"--strict=line-end"}, {}},
           {{}, {{"IRTALL_IGNORE", "no-row:2 lineends"}}},
       }) {
    RunResult run = board.Run(arguments, environment);
    EXPECT_EQ(2, run.status) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find("the names are line-ends"))
        << run.errors;
    EXPECT_EQ("", run.output);
  }
}

// The nightly job of the README on the sample board: its known warnings
// acknowledged, a good run says nothing; an area list turned to LF ends
// fails it, and the bulletins of the last good run stay.
TEST(Acknowledged, TheFailSafeScheduleIsSilentUntilABulletinWouldBeWrong) {
  ScopedTempDir folder;
  std::string board = folder / "board";
  fs::copy(IRTALL_SOURCE_DIR "/examples/board", board,
           fs::copy_options::recursive);
  const std::vector<std::string> arguments = {
      "--batch",  "--quiet",     "--strict=line-ends,shifted-sizes",
      "--ignore", "no-row:6,10", "7"};
  RunResult run = RunIrtall({.arguments = arguments, .directory = board});
  EXPECT_EQ(0, run.status) << run.errors;
  EXPECT_EQ("", run.output);
  EXPECT_EQ("", run.errors);
  std::string areas = board + "/AREAS/FAREA1.BBS";
  WriteFile(areas, Replaced(ReadFile(areas), "\r\n", "\n"));
  std::vector<std::string> before = TreeWithContents(board);
  run = RunIrtall({.arguments = arguments, .directory = board});
  EXPECT_EQ(3, run.status) << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("warning [line-ends]"));
  EXPECT_EQ(before, TreeWithContents(board));
}

// A check lists the silenced warnings apart, after the others, and ends
// well when they are all there is.
TEST(Check, ListsSilencedWarningsApart) {
  Board board;
  MakeExample(board);
  RunResult run = board.Run({"--check", "--ignore", "no-row:2"});
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("\nsilenced [missing-folder]: area 2 (Games): "
                            "GAMES\\FILES.BBS"))
      << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("warning ")) << run.output;
  EXPECT_EQ("", run.errors);
}

// Where there is no board, the standard error says where irtall looked.
TEST(MissingAreaList, IsToldWithThePathLookedAt) {
  ScopedTempDir folder;
  RunResult run =
      RunIrtall({.arguments = {"--batch", "7"}, .directory = folder.path()});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(
      kBannerOutput + "ERROR!  CAN'T FIND FILE AREA CONFIGURATION FILE.\r\n",
      run.output);
  EXPECT_NE(
      std::string::npos,
      run.errors.find("irtall: AREAS\\FAREA1.BBS not found (" + folder.path() +
                      "/AREAS/FAREA1.BBS): the folder AREAS does not "
                      "exist"))
      << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("--directory")) << run.errors;
}

}  // namespace
}  // namespace irtall::testing_util
