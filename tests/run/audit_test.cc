// SPDX-License-Identifier: MIT
// --audit through whole runs of the built irtall: small boards whose lists
// and folders disagree in one way each, and the sample board.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folder_view.h"
#include "run/board.h"

namespace irtall::testing_util {
namespace {

namespace fs = std::filesystem;

// Runs the audit over boards built in temporary folders and compares its exit status and report
// text with what the differences between lists and folders should give. A table covers the small
// cases; separate tests take DOSBox names, fix hints, JSON, thread counts, failing lists, refused
// options and the sample board. Each test first writes the area list, file lists and files, then
// runs the program, and then searches its output. A status of 0 means agreement and 3 means
// findings, while other values come from failures or refused arguments.
std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  // Going on from at + 1, not from the end of the match, counts overlapping matches too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1))
    ++count;
  return count;
}

// A case is a board described as data: the area list, the file lists with their bytes, and files
// given by size alone. The loop in EachFindingOfASmallBoard builds it, runs the audit once and
// looks for the texts.
struct AuditCase {
  const char* what;
  std::string areaList;
  // Lists, relative to the board.
  std::vector<std::pair<std::string, std::string>> lists;
  // Files made of their size, relative to the board; a name ending in '/'
  // is a folder.
  std::vector<std::pair<std::string, long long>> files;
  // It is 3 as soon as there is one finding of any kind, and 0 when lists and folders agree.
  int status;
  // Texts the report holds ($ stands for the board's path), and texts it
  // must not hold.
  std::vector<std::string> shown;
  // These are searched for as they stand, so a $ here is not replaced by the board's path.
  std::vector<std::string> notShown;
};

// The directory is in capitals while the cases put their files under "upl/", so each case also
// needs the folder to be found whatever its case. The text ends with CR LF, which lets a case
// append the records of further areas.
const std::string kOneArea = "Uploads\r\n1\r\nUPL\\\r\n";

// The last line gets its CR LF too. That counts in the case where FILES.BBS lists itself with 30
// bytes on disk: 22 for the name and size columns with their blanks, 2 for CR LF and the rest for
// the default description.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

// The numbers in the expected rows are entries, files on disk, missing, unlisted, size differs and
// listed twice. In the case of uploads moved in by hand the folder has two files, A.ZIP and New
// Tool.zip: the hidden file, a.b.c, SUB and the file list itself are not counted, so 1 entry and 2
// files leave 1 unlisted. Where the size field is odd, 1E3 is read as 1000, "12 34" as 1234 and
// 2.5 as 2.
const AuditCase kAuditCases[] = {
    {"names that differ in case agree",
     kOneArea,
     {{"upl/files.bbs", Lines({EntryLine("A.ZIP", 10), EntryLine("b.zip", 2),
                               "  a continued description"})}},
     {{"upl/a.zip", 10}, {"upl/B.Zip", 2}},
     0,
     {"    1  Uploads                    2       2       0        0"
      "            0     0"},
     {"missing", "unlisted"}},
    {"a file deleted by hand",
     kOneArea,
     {{"upl/FILES.BBS",
       Lines({EntryLine("A.ZIP", 10), EntryLine("GONE.ZIP", 202574)})}},
     {{"upl/A.ZIP", 10}},
     3,
     {"area 1 (Uploads): missing GONE.ZIP (listed 202,574 bytes): line 2 of "
      "$/upl/FILES.BBS; $/upl/GONE.ZIP is not there"},
     {"unlisted", "size differs"}},
    {"a file replaced by another version",
     kOneArea,
     {{"upl/FILES.BBS", Lines({EntryLine("A.ZIP", 10)})}},
     {{"upl/a.zip", 1}},
     3,
     {"area 1 (Uploads): size differs A.ZIP (listed 10 bytes, 1 byte on "
      "disk): line 1 of $/upl/FILES.BBS; $/upl/a.zip"},
     {"missing"}},
    {"a size field read as the tally reads it",
     kOneArea,
     {{"upl/FILES.BBS",
       Lines({"A.ZIP         1E3", "B.ZIP        12 34", "C.ZIP        2.5"})}},
     {{"upl/A.ZIP", 1000}, {"upl/B.ZIP", 1234}, {"upl/C.ZIP", 2}},
     0,
     {},
     {"size differs"}},
    {"uploads moved in by hand; hidden files, folders and names without a "
     "DOS form are no files of the area",
     kOneArea,
     {{"upl/FILES.BBS", Lines({EntryLine("A.ZIP", 10)})}},
     {{"upl/A.ZIP", 10},
      {"upl/New Tool.zip", 5},
      {"upl/.hidden", 1},
      {"upl/a.b.c", 1},
      {"upl/SUB/", 0}},
     3,
     {"area 1 (Uploads): unlisted NEW TOOL.ZIP (5 bytes): $/upl/New Tool.zip "
      "is named by no entry of $/upl/FILES.BBS",
      "    1  Uploads                    1       2       0        1"},
     {".hidden", "a.b.c", "SUB", "FILES.BBS is named"}},
    {"one file named by two entries, in two cases",
     kOneArea,
     {{"upl/FILES.BBS", Lines({EntryLine("A.ZIP", 10), EntryLine("B.ZIP", 1),
                               EntryLine("a.zip", 10)})}},
     {{"upl/A.ZIP", 10}, {"upl/B.ZIP", 1}},
     3,
     {"area 1 (Uploads): listed twice a.zip: lines 1 and 3 of "
      "$/upl/FILES.BBS; $/upl/A.ZIP"},
     {"missing", "unlisted"}},
    {"a long host name found by its 8.3 form and by DOSBox's short name",
     kOneArea,
     {{"upl/FILES.BBS",
       Lines({EntryLine("LONGFILE.NAM", 7), EntryLine("README~1.MAR", 3)})}},
     {{"upl/longfilename", 7}, {"upl/readme.markdown", 3}},
     0,
     {},
     {"missing", "unlisted"}},
    {"a name with a path or a wildcard names no file of the folder",
     kOneArea,
     {{"upl/FILES.BBS",
       Lines({EntryLine("..\\A.ZIP", 10), EntryLine("*.ZIP", 10)})}},
     {{"A.ZIP", 10}, {"upl/C.ZIP", 4}},
     3,
     {"missing ..\\A.ZIP (listed 10 bytes): line 1 of $/upl/FILES.BBS; a "
      "path: an entry names a file in the area's folder only",
      "missing *.ZIP (listed 10 bytes): line 2 of $/upl/FILES.BBS; a "
      "wildcard names no one file",
      "unlisted C.ZIP (4 bytes)"},
     {}},
    {"an entry that names a folder",
     kOneArea,
     {{"upl/FILES.BBS", Lines({EntryLine("SUB", 0)})}},
     {{"upl/sub/", 0}},
     3,
     {"missing SUB (listed 0 bytes): line 1 of $/upl/FILES.BBS; the name is "
      "a folder's"},
     {}},
    {"a file list that is itself an entry",
     kOneArea,
     {{"upl/FILES.BBS", Lines({EntryLine("FILES.BBS", 1)})}},
     {},
     3,
     {"size differs FILES.BBS (listed 1 byte, 30 bytes on disk)"},
     {"unlisted"}},
    {"two areas sharing one folder are audited once",
     kOneArea + "Uploads again\r\n2\r\nupl\\\r\n",
     {{"upl/files.bbs", Lines({EntryLine("GONE.ZIP", 1)})}},
     {{"upl/NEW.ZIP", 1}},
     3,
     {"    2  Uploads again  (area 1's folder, audited there)",
      "       Total                      1       1       1        1"},
     {"area 2 (Uploads again): "}},
    {"an area without a list is told as a run tells it",
     kOneArea + "CD-ROM\r\n2\r\nE:\\CD\\\r\n",
     {{"upl/FILES.BBS", ""}},
     {{"upl/A.ZIP", 1}},
     3,
     {"unlisted A.ZIP", "warning [unmapped-drive]: area 2 (CD-ROM)"},
     {"    2  CD-ROM"}},
};

TEST(Audit, EachFindingOfASmallBoard) {
  for (const AuditCase& c : kAuditCases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.SetAreaList(c.areaList);
    for (const auto& [path, bytes] : c.lists)
      board.SetFileList(path, bytes);
    // The path must not be empty, as its last character tells a folder from a file. A file is made
    // empty and then stretched to its size, so no content of that length has to be built.
    for (const auto& [path, size] : c.files) {
      if (path.back() == '/') {
        fs::create_directories(board / path);
        continue;
      }
      WriteFile(board / path, "");
      fs::resize_file(board / path, static_cast<std::uintmax_t>(size));
    }
    RunResult run = board.Run({"--audit"});
    EXPECT_EQ(c.status, run.status) << run.output << run.errors;
    // The text is taken by value because each $ in it is replaced before the search. The board's
    // path must hold no $ of its own, or the loop would find it again and not end.
    for (std::string text : c.shown) {
      for (std::size_t at; (at = text.find('$')) != std::string::npos;)
        text.replace(at, 1, board.path());
      EXPECT_NE(std::string::npos, run.output.find(text)) << text << "\nin\n"
                                                          << run.output;
    }
    for (const std::string& text : c.notShown)
      EXPECT_EQ(std::string::npos, run.output.find(text)) << text << "\nin\n"
                                                          << run.output;
    // Findings and warnings belong to the report on the standard output; the standard error stays
    // empty even when the status is 3.
    EXPECT_EQ("", run.errors);
  }
}

// Under DOSBox a long host name is known by DOSBox's short name, which a
// name with no 8.3 form of its own has too; without it such names are no
// files of the board, though an entry may still name one by a short name.
TEST(Audit, UnderDosboxLongNamesAreKnownByTheirShortNames) {
  // The folder dos stands for drive C, with the board in its bbs folder. Both long names are on
  // disk, but only the first is listed, as PROGRA~1.ZIP with the 3 bytes it has.
  ScopedTempDir root;
  fs::create_directories(root / "dos/bbs/DISPLAY");
  WriteFile(root / "dos/bbs/AREAS/FAREA1.BBS", "Uploads\r\n1\r\nUPL\\\r\n");
  WriteFile(root / "dos/bbs/upl/FILES.BBS",
            Lines({EntryLine("PROGRA~1.ZIP", 3)}));
  WriteFile(root / "dos/bbs/upl/program files.zip", "abc");
  WriteFile(root / "dos/bbs/upl/another long name.zip", "abcd");
  WriteFile(root / "dos.conf",
            "[autoexec]\nmount c " + root.path() + "/dos\nc:\ncd \\bbs\n");
  // The run starts in the root, not in the board, so the board is found through the mount and cd
  // lines of the configuration. The second file is then unlisted under its short name, which gives
  // 3.
  RunResult run =
      RunIrtall({.arguments = {"--audit", "--dosbox-conf", root / "dos.conf"},
                 .directory = root.path()});
  EXPECT_EQ(3, run.status) << run.output << run.errors;
  EXPECT_NE(std::string::npos,
            run.output.find("unlisted ANOTHE~1.ZIP (4 bytes): " + root.path() +
                            "/dos/bbs/upl/another long name.zip"))
      << run.output;
  EXPECT_EQ(std::string::npos, run.output.find("missing")) << run.output;

  // The same tree without DOSBox, started in the board itself. The entry still finds its file by
  // the short name, and the other long name is no file of the board, so nothing is left to report
  // and the status is 0.
  run = RunIrtall({.arguments = {"--audit", "--drive", "C:=" + root / "dos"},
                   .directory = root / "dos/bbs"});
  EXPECT_EQ(0, run.status) << run.output << run.errors;
}

// A board with one finding of each kind.
void MakeDisagreeingBoard(Board& board) {
  // The quotes in the second description are for the JSON test, which expects them escaped.
  board.SetAreaList(kOneArea + "Sysop \"only\"\r\n2\r\nSYS\\\r\n");
  board.SetFileList("upl/FILES.BBS",
                    Lines({EntryLine("A.ZIP", 10, "  01-28-93  An archive"),
                           EntryLine("GONE.ZIP", 1, "  01-28-93  Gone"),
                           EntryLine("A.ZIP", 10, "  01-28-93  Again")}));
  board.SetFileList("sys/FILES.BBS", "");
  // Eleven bytes against the listed 10 make the size differ, and the name's other case shows that
  // the match does not depend on it.
  WriteFile(board / "upl/a.zip", "12345678901");
  WriteFile(board / "sys/New.zip", "1234");
}

TEST(Audit, FixHintsGiveLinesInTheListsOwnColumns) {
  Board board;
  MakeDisagreeingBoard(board);
  // The zone is fixed because the hints write file dates. The added file's line is still compared
  // only up to its size, as its date is that of the test run.
  RunResult run = board.Run({"--audit", "--fix-hints"}, {{"TZ", "UTC"}});
  EXPECT_EQ(3, run.status);
  const std::string& out = run.output;
  std::size_t hints = out.find("area 1 (Uploads): to change in " +
                               board.path() + "/upl/FILES.BBS:\n");
  ASSERT_NE(std::string::npos, hints) << out;
  // This is a view into the run's output, so run must not be assigned again while it is in use.
  // The next step drops the heading line.
  std::string_view rest = std::string_view(out).substr(hints);
  rest = rest.substr(rest.find('\n') + 1);
  EXPECT_EQ(0u, rest.find("  remove line 2 (GONE.ZIP, missing)\n"
                          "  remove line 3 (A.ZIP, as line 1)\n"
                          "  line 1 becomes: A.ZIP              11   01-28-93"
                          "  An archive\n"))
      << rest;
  // An unlisted file's line has its size in columns 14-21 and its date
  // where the list would have it.
  EXPECT_NE(std::string::npos, out.find("  add: NEW.ZIP             4  "))
      << out;
}

TEST(Audit, JsonGivesTheSameFindingsAsData) {
  Board board;
  MakeDisagreeingBoard(board);
  // The "-" sends the JSON to the standard output, where it takes the place of the table; the
  // check for the missing table heading below rests on this.
  RunResult run = board.Run({"--audit", "--json", "-"});
  EXPECT_EQ(3, run.status);
  for (const std::string& text :
       {std::string("{\"areas\":[\n{\"area\":1,\"description\":\"Uploads\""),
        std::string("{\"kind\":\"missing\",\"name\":\"GONE.ZIP\",\"path\":\"") +
            board.path() + "/upl/GONE.ZIP\",\"line\":2,\"listed\":1}",
        std::string("{\"kind\":\"listedTwice\",\"name\":\"A.ZIP\""),
        std::string("\"line\":3,\"listed\":10,\"firstLine\":1}"),
        std::string("{\"kind\":\"sizeDiffers\",\"name\":\"A.ZIP\""),
        std::string("\"description\":\"Sysop \\\"only\\\"\""),
        std::string("{\"kind\":\"unlisted\",\"name\":\"NEW.ZIP\""),
        std::string("\"totals\":{\"entries\":3,\"onDisk\":2,\"missing\":1,"
                    "\"unlisted\":1,\"sizeDiffers\":1,\"listedTwice\":1}")})
    EXPECT_NE(std::string::npos, run.output.find(text)) << text << "\nin\n"
                                                        << run.output;
  EXPECT_EQ(std::string::npos, run.output.find(" Area  Description"));

  // A failure goes to the standard error alone, which the JSON leaves be.
  Board folder;
  // A folder with the area list's name cannot be read as a file, so the run fails before there is
  // anything to report.
  fs::create_directories(folder / "AREAS/FAREA1.BBS");
  run = folder.Run({"--audit", "--json", "-"});
  EXPECT_EQ(75, run.status);
  EXPECT_EQ("", run.output);
  EXPECT_NE(std::string::npos, run.errors.find("Path/File access error"));
}

TEST(Audit, WritesNothingAnywhere) {
  Board board;
  MakeDisagreeingBoard(board);
  // With old bulletins present, a run that wrote new ones would change contents and not just add
  // names.
  board.WriteOldBulletins();
  // The snapshot has to come after the whole board is built, and it is compared after each run.
  std::vector<std::string> before = TreeWithContents(board.path());
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"--audit", "7"},
        {"--audit", "--fix-hints", "--json", "-"}}) {
    board.Run(arguments);
    EXPECT_EQ(before, TreeWithContents(board.path()));
  }
}

// The files' sizes are asked on threads, a chunk at a time, for a folder of
// many files: the report stays the one of one thread.
TEST(Audit, AnyNumberOfJobsGivesTheSameReport) {
  Board board;
  board.SetAreaList(kOneArea);
  std::string list;
  // Multiples of 997 below 5000 are 0, 997, 1994, 2991, 3988 and 4985, so 6 files are missing.
  // Multiples of 1009 get 1 byte in place of i; 0 is already skipped, which leaves 1009, 2018,
  // 3027 and 4036 as the 4 with another size. The 4,994 files made and EXTRA.ZIP give 4,995 on
  // disk.
  for (int i = 0; i < 5000; ++i) {
    std::string name = "F" + std::to_string(i) + ".ZIP";
    list += EntryLine(name, i) + "\r\n";
    if (i % 997 == 0)
      continue;
    WriteFile(board / ("upl/" + name), "");
    fs::resize_file(board / ("upl/" + name),
                    static_cast<std::uintmax_t>(i % 1009 == 0 ? 1 : i));
  }
  board.SetFileList("upl/FILES.BBS", list);
  WriteFile(board / "upl/EXTRA.ZIP", "x");
  RunResult one = board.Run({"--audit", "--jobs", "1"});
  EXPECT_EQ(3, one.status);
  EXPECT_NE(std::string::npos,
            one.output.find("    1  Uploads                5,000   4,995"
                            "       6        1            4     0"))
      << one.output;
  // The whole output is compared, so the order of the findings must not depend on which thread
  // ends first.
  for (const char* jobs : {"2", "8"})
    EXPECT_EQ(one.output, board.Run({"--audit", "--jobs", jobs}).output)
        << jobs;
}

TEST(Audit, AFailureInAListIsReportedAndTheAuditGoesOn) {
  Board board;
  board.SetAreaList(kOneArea + "Broken\r\n2\r\nBAD\\\r\n" +
                    "Last\r\n3\r\nLAST\\\r\n");
  board.SetFileList("upl/FILES.BBS", Lines({EntryLine("A.ZIP", 10)}));
  // The size field of this entry cannot be read as a number, which fails area 2 between two areas
  // that can be read. Area 3 must still be audited, and the failure's 13 takes precedence over the
  // 3 for its finding.
  board.SetFileList("bad/FILES.BBS", "X.ZIP         40000%\r\n");
  board.SetFileList("last/FILES.BBS", Lines({EntryLine("GONE.ZIP", 1)}));
  WriteFile(board / "upl/A.ZIP", "1234567890");
  RunResult run = board.Run({"--audit"});
  EXPECT_EQ(13, run.status);
  EXPECT_NE(std::string::npos, run.output.find("area 3 (Last): missing"));
  EXPECT_NE(std::string::npos, run.output.find("failure: "));
  EXPECT_NE(std::string::npos, run.output.find("Type mismatch"));

  // This board has no area list at all.
  Board empty;
  run = empty.Run({"--audit"});
  EXPECT_EQ(1, run.status);
}

TEST(Audit, OptionsGoWithTheAuditOnly) {
  Board board;
  // The board has no area list either, yet the status is 2 and not the 1 of an audit without one:
  // the arguments are judged first.
  for (const auto& [arguments, error] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--fix-hints"}, "--fix-hints goes with --audit"},
           {{"--audit", "--json", "audit.json"}, "--audit writes nothing"}}) {
    RunResult run = board.Run(arguments);
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos, run.errors.find(error)) << run.errors;
  }
}

// The sample board with its listed files present agrees with its lists;
// a file removed, one cut short and one added are its only findings.
TEST(Audit, TheSampleBoardWithItsFilesMadePresent) {
  ScopedTempDir folder;
  std::string board = folder / "board";
  fs::copy(IRTALL_SOURCE_DIR "/examples/board", board,
           fs::copy_options::recursive);
  // The path is put in single quotes for the shell, so it may hold blanks but no single quote.
  std::string script = std::string(IRTALL_SOURCE_DIR) +
                       "/examples/make-listed-files '" + board + "'";
  ASSERT_EQ(0, std::system(script.c_str()));
  RunResult run = RunIrtall({.arguments = {"--audit"}, .directory = board});
  EXPECT_EQ(0, run.status) << run.output;

  fs::remove(board + "/files/util/TP55.ARJ");
  fs::resize_file(board + "/files/arc/QMODEM.ZIP", 1);
  WriteFile(board + "/files/games/NEWGAME.ZIP", "new");
  run = RunIrtall({.arguments = {"--audit"}, .directory = board});
  EXPECT_EQ(3, run.status);
  std::vector<std::string> findings;
  for (std::size_t at = 0; at < run.output.size();) {
    // Each line must end in a line feed, the last one too: without it end is npos and at would go
    // back to 0. The cut at " (listed" drops the sizes; an unlisted file's line has no such text
    // and is kept whole.
    std::size_t end = run.output.find('\n', at);
    std::string line = run.output.substr(at, end - at);
    if (line.starts_with("area "))
      findings.push_back(line.substr(0, line.find(" (listed")));
    at = end + 1;
  }
  EXPECT_EQ((std::vector<std::string>{
                "area 2 (General Utilities): missing TP55.ARJ",
                "area 3 (Archivers & Compression): size differs QMODEM.ZIP",
                "area 4 (Games - Shareware): unlisted NEWGAME.ZIP (3 bytes): " +
                    board +
                    "/files/games/NEWGAME.ZIP is named by no entry "
                    "of " +
                    board + "/files/games/files.bbs"}),
            findings)
      << run.output;
  EXPECT_EQ(1u, Occurrences(run.output, "warning [unmapped-drive]"));
}

}  // namespace
}  // namespace irtall::testing_util
