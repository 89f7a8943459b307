// SPDX-License-Identifier: MIT
// The location codes of the common failures, as a sysop's log keeps them:
// each comes from the one table of raise sites, so an edit elsewhere in the
// program leaves it as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "run/board.h"

namespace irtall::testing_util {
namespace {

struct CodeCase {
  const char* failure;
  // Lays out the board; the area list names one area in folder A.
  void (*prepare)(Board& board);
  const char* report;       // the report's line, CR LF around it
  const char* context;      // what the standard error says of it
  const char* number = "";  // the bulletin's
  const char* limit = "";   // a ulimit for the run
};

void SizeField(Board& board, std::string_view field) {
  board.SetAreaList("Area\r\n1\r\nA\\\r\n");
  board.SetFileList("A/FILES.BBS",
                    "X.ZIP        " + std::string(field) + "\r\n");
}

const CodeCase kCodeCases[] = {
    {"no DISPLAY folder",
     [](Board& board) {
       SizeField(board, "100");
       std::filesystem::remove(board / "DISPLAY");
     },
     "Path not found in module IRTALL   at address 0210:0004",
     "DISPLAY\\BULL0.ANS: Path not found: the board has no DISPLAY folder"},
    {"a size field too large", [](Board& board) { SizeField(board, "1E35"); },
     "Overflow in module IRTALL   at address 0240:000F",
     "line 1, columns 14-21 \"1E35\": Overflow: the size field is too large"},
    {"a size field that is not a number",
     [](Board& board) { SizeField(board, "12.5%"); },
     "Type mismatch in module IRTALL   at address 0240:0006",
     "line 1, columns 14-21 \"12.5%\": Type mismatch: the size field must be "
     "a number"},
    {"a list that cannot be read",
     [](Board& board) {
       board.SetAreaList("Area\r\n1\r\nA\\\r\n");
       std::filesystem::create_directories(board / "A/FILES.BBS");
     },
     "Path/File access error in module IRTALL   at address 0200:000A",
     "A\\FILES.BBS (" /* the host path */},
    {"an area list ending inside a record",
     [](Board& board) {
       SizeField(board, "100");
       board.SetAreaList("Area\r\n1\r\nA\\\r\nMore\r\n");
     },
     "Input past end of file in module IRTALL   at address 0200:000B",
     "record 2 (lines 4-6), at its folder: Input past end of file: the file "
     "ends inside a record"},
    {"a bulletin number that makes no DOS name",
     [](Board& board) { SizeField(board, "100"); },
     "Bad file name in module IRTALL   at address 0250:0001",
     "DISPLAY\\BULL12345.ANS: Bad file name", "12345"},
    {"bytes past the 64-bit range in the totals",
     [](Board& board) {
       board.SetAreaList("One\r\n1\r\nA\\\r\nTwo\r\n2\r\nA\\\r\n");
       board.SetFileList("A/FILES.BBS", "X.ZIP        9E18\r\n");
     },
     "Overflow in module IRTALL   at address 0110:0001",
     "the totals of all areas: Overflow: the bytes of the areas add up past "
     "the 64-bit range"},
    {"a full disk", [](Board& board) { SizeField(board, "100"); },
     "Disk full in module IRTALL   at address 0220:0003",
     "DISPLAY\\BULL0.ANS (", "", "-f 1"},
};

// Runs irtall in the board, through the shell when a limit is to be set.
RunResult RunCase(const Board& board, const CodeCase& c) {
  if (*c.limit == '\0')
    return board.Run({"--batch", c.number});
  std::string command = "cd '" + board.path() + "' && ulimit " + c.limit +
                        " && SOURCE_DATE_EPOCH=763679265 exec '" IRTALL_BINARY
                        "' --batch " +
                        c.number + " </dev/null >OUT 2>ERR";
  int status = std::system(("/bin/sh -c \"" + command + "\"").c_str());
  return {.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          .output = ReadFile(board / "OUT"),
          .errors = ReadFile(board / "ERR")};
}

TEST(LocationCodes, TheCommonFailuresKeepTheirCodes) {
  for (const CodeCase& c : kCodeCases) {
    SCOPED_TRACE(c.failure);
    Board board;
    c.prepare(board);
    RunResult run = RunCase(board, c);
    EXPECT_NE(std::string::npos,
              run.output.find("\r\n" + std::string(c.report) + "\r\n"))
        << run.output;
    EXPECT_NE(std::string::npos, run.errors.find(c.context)) << run.errors;
  }
}

}  // namespace
}  // namespace irtall::testing_util
