// SPDX-License-Identifier: MIT
// Whole runs over area lists whose bytes decide whether the records stay in
// step and whether the run ends with a failure.
#include <gtest/gtest.h>

#include "run/board.h"

namespace irtall::testing_util {
namespace {

using namespace std::literals;

// The progress texts a redirected run printed, in order.
std::vector<std::string> ProgressTexts(const std::string& output) {
  std::vector<std::string> texts;
  std::string lead = "\r\nWorking on file area ";
  // The search goes on from the start of the text just found, not from its end: the CR LF that
  // closes one text may be the same one that opens the next lead. A last text without CR LF after
  // it is taken to the end of the output, since substr cuts an oversized count.
  for (std::size_t at = 0; (at = output.find(lead, at)) != std::string::npos;) {
    at += lead.size();
    std::size_t end = output.find("\r\n", at);
    texts.push_back(output.substr(at, end - at));
  }
  return texts;
}

// The plain bulletin's area rows, trimmed on the right.
std::vector<std::string> Rows(const std::string& bulletin) {
  std::vector<std::string> lines, rows;
  for (std::size_t at = 0, end;
       (end = bulletin.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(bulletin.substr(at, end - at));
  // The first eight and the last five lines are not area rows, so 14 lines give one row and 13 or
  // fewer give none. Writing i + 5 < size keeps the unsigned arithmetic from wrapping when there
  // are few lines. A blank line becomes an empty row, because npos + 1 is 0.
  for (std::size_t i = 8; i + 5 < lines.size(); ++i)
    rows.push_back(lines[i].substr(0, lines[i].find_last_not_of(' ') + 1));
  return rows;
}

// One area list and what a run over it must show. The progress texts are compared for each case,
// the rows only where the status is 0.
struct AreaListCase {
  std::string_view name;
  std::string_view areaList;
  int status;
  std::vector<std::string> progress;  // "N - description"
  std::vector<std::string> rowAreas;  // the area columns of the rows
};

// What follows the last whole record decides the status. "Last" at the end of the list, or with CR
// alone, ends the run with 0 and is not shown as an area; "Only" with CR LF is shown as area 1 and
// then fails with 62, as its number is not there. With the unquoted comma, "X" is the second
// description, "Two" and "2" are used up as its number and directory, and "A\" is left as the
// third.
const AreaListCase kCases[] = {
    {"crlf",
     "One\r\n1\r\nA\\\r\nTwo\r\n2\r\nA\\\r\n",
     0,
     {"1 - One", "2 - Two"},
     {"1", "2"}},
    {"last line ends with CR", "One\r\n1\r\nA\\\r", 0, {"1 - One"}, {"1"}},
    {"SUB after the last line",
     "One\r\n1\r\nA\\\r\n\x1a junk",
     0,
     {"1 - One"},
     {"1"}},
    {"no line end at all", "One\r\n1\r\nA\\", 0, {"1 - One"}, {"1"}},
    {"fields on one line",
     "One\r\n1,A\\\r\nTwo\r\n2 A\\\r\n",
     0,
     {"1 - One", "2 - Two"},
     {"1", "2"}},
    {"empty line after the last record",
     "One\r\n1\r\nA\\\r\n\r\n",
     62,
     {"1 - One", "2 - "},
     {"1"}},
    {"blank line after the last record",
     "One\r\n1\r\nA\\\r\n   \r\n",
     62,
     {"1 - One", "2 -    "},
     {"1"}},
    {"last description without data after it",
     "One\r\n1\r\nA\\\r\nLast",
     0,
     {"1 - One"},
     {"1"}},
    {"last description with CR alone",
     "One\r\n1\r\nA\\\r\nLast\r",
     0,
     {"1 - One"},
     {"1"}},
    {"a description with CR LF and nothing more",
     "Only\r\n",
     62,
     {"1 - Only"},
     {}},
    {"lines ending in LF alone", "One\n1\nA\\\nTwo\n2\nA\\\n", 0, {}, {}},
    {"lines ending in CR alone",
     "One\r1\rA\\\rTwo\r 2\rA\\\r\r",
     0,
     {"1 - One", "2 - Two"},
     {"1", "2"}},
    {"two empty lines after CR-only records",
     "One\r1\rA\\\r\r\r",
     62,
     {"1 - One", "2 - "},
     {"1"}},
    {"an area without a list keeps its number",
     "One\r\n1\r\nNONE\\\r\nTwo\r\n2\r\nA\\\r\n",
     0,
     {"1 - One", "2 - Two"},
     {"2"}},
    {"a quoted directory with a comma",
     "One\r\n1\r\n\"A,B\\\"\r\nTwo\r\n2\r\nA\\\r\n",
     0,
     {"1 - One", "2 - Two"},
     {"2"}},
    // The part after the comma becomes the next description, and every
    // later field comes from the wrong line.
    {"an unquoted comma in a directory",
     "One\r\n1\r\nA\\,X\r\nTwo\r\n2\r\nA\\\r\n",
     62,
     {"1 - One", "2 - X", "3 - A\\"},
     {"1"}},
    {"a blank before the number",
     "One\r\n 1\r\nA\\\r\nTwo\r\n2\r\nA\\\r\n",
     62,
     {"1 - One", "2 - A\\", "3 - A\\"},
     {}},
    {"a description with commas, quotes and TABs",
     "A, \"B\"\tC\r\n1\r\nA\\\r\n",
     0,
     {"1 - A, \"B\"\tC"},
     {"1"}},
    {"a description longer than 40",
     "123456789012345678901234567890123456789012345\r\n1\r\nA\\\r\n",
     0,
     {"1 - 1234567890123456789012345678901234567890"},
     {"1"}},
    {"an empty directory names the current folder's list",
     "One\r\n1\r\n\r\n",
     0,
     {"1 - One"},
     {"1"}},
};

TEST(AreaList, RecordsAreReadInTheirExactOrderOfReadsAndTests) {
  for (const AreaListCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name));
    Board board;
    board.SetAreaList(c.areaList);
    board.SetFileList("A/FILES.BBS", EntryLine("X.ZIP", 10) + "\r\n");
    // This list is there so that the quoted "A,B\" case means something: only area 2 gets a row,
    // although the folder with the comma has a list.
    board.SetFileList("A,B/FILES.BBS", EntryLine("X.ZIP", 10) + "\r\n");
    board.SetFileList("FILES.BBS", EntryLine("X.ZIP", 10) + "\r\n");
    RunResult run = board.Run();
    EXPECT_EQ(c.status, run.status) << run.output;
    EXPECT_EQ(c.progress, ProgressTexts(run.output));
    if (c.status != 0)
      continue;
    std::vector<std::string> areas;
    // The area number stands in the first five columns, so "    1  Uploads" gives "1". Each row
    // needs a character other than a blank there, or the second substr throws.
    for (const std::string& row : Rows(board.PlainBulletin()))
      areas.push_back(row.substr(0, 5).substr(row.find_first_not_of(' ')));
    EXPECT_EQ(c.rowAreas, areas);
  }
}

TEST(AreaList, ADriveThatIsNotReadyEndsTheRun) {
  Board board;
  board.SetAreaList("One\r\n1\r\nR:\\FILES\\\r\n");
  // Drive R is mapped to a folder inside the board that is never made, so the mapping exists but
  // its target does not.
  RunResult run = board.Run({}, {{"IRTALL_DRIVE_R", board / "gone"}});
  EXPECT_EQ(71, run.status);
  EXPECT_NE(std::string::npos, run.output.find("\r\nDisk not ready in module"));
}

}  // namespace
}  // namespace irtall::testing_util
