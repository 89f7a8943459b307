// SPDX-License-Identifier: MIT
#include "support/text_output.h"

#include <cerrno>
#include <string_view>

#include "host/fault_seam.h"
#include "input_fixture.h"

namespace irtall::support {
namespace {

using testing_util::ExpectFailure;
using testing_util::ListTree;
using testing_util::ReadFile;
using testing_util::SameBytes;
using testing_util::WriteFile;

// Checks that printed lines reach the disk byte for byte, and that old files are replaced only
// when the last open output is closed. Output goes to a temporary file from OpenForOutput on;
// PrintLine adds to it in blocks, and the last CloseFile puts the new files in place, while
// AbandonAllFiles drops them. The tests look at the folder itself after each of these steps, since
// the order of the calls decides what is found there.
class TextOutputTest : public testing_util::InputFileTest {
 protected:
  std::string Bulletin() { return ReadFile(folder_ / "DISPLAY/BULL1.ASC"); }
};

TEST_F(TextOutputTest, WritesLinesUnchangedWithCrLf) {
  // The old file is longer than the 709 bytes written below, so any of it left over would show as
  // a tail.
  WriteFile(folder_ / "DISPLAY/BULL1.ASC", std::string(5000, 'O'));
  OpenForOutput("display\\bull1.asc", 1);
  // The parts are joined with nothing between them, and 0x1A is written like any other byte.
  PrintLine(1, {"A", "", "B\x1a"});
  PrintLine(1, {""});
  // At 702 bytes with its line end, this line alone is longer than a block of 512.
  PrintLine(1, {std::string(700, '\xcd')});
  CloseFile(1);
  EXPECT_TRUE(SameBytes("AB\x1a\r\n\r\n" + std::string(700, '\xcd') + "\r\n",
                        Bulletin()));
  EXPECT_EQ((std::vector<std::string>{"DISPLAY/", "DISPLAY/BULL1.ASC"}),
            ListTree(folder_.path()));
}

TEST_F(TextOutputTest, AFileClosedWithoutLinesIsEmpty) {
  WriteFile(folder_ / "DISPLAY/BULL1.ASC", "old");
  OpenForOutput("DISPLAY\\BULL1.ASC", 1);
  CloseFile(1);
  // Asked apart from the contents, because closing must leave an empty file behind and not remove
  // it.
  EXPECT_TRUE(testing_util::PathExists(folder_ / "DISPLAY/BULL1.ASC"));
  EXPECT_EQ("", Bulletin());
}

// Named temporary files show what has reached the disk.
int RefuseNamelessFiles(const char* call) {
  // The hook gets the name of a call and returns the errno it should fail with, or 0 to let it go
  // ahead. EOPNOTSUPP is what Linux gives where a file system has no nameless files.
  return std::string_view(call) == "open_tmpfile" ? EOPNOTSUPP : 0;
}

TEST_F(TextOutputTest, BytesReachTheDiskInBlocksOf512) {
  // Has to be set before the open, which is when the temporary file is made.
  host::SetFaultHook(RefuseNamelessFiles);
  testing_util::WriteFile(folder_ / "DISPLAY/KEEP", "");
  OpenForOutput("DISPLAY\\BULL1.ASC", 1);
  PrintLine(1, {std::string(510, 'A')});  // 512 bytes: still held back
  // KEEP is the only other entry, as BULL1.ASC does not appear before the close. Without a named
  // temporary file the result is npos, which fails both checks below.
  auto temporarySize = [this] {
    for (const std::string& entry : ListTree(folder_ / "DISPLAY"))
      if (entry != "KEEP")
        return ReadFile(folder_ / "DISPLAY/" + entry).size();
    return std::string::npos;
  };
  EXPECT_EQ(0u, temporarySize());
  // Three more bytes make 515: one block of 512 goes out and 3 wait for the close.
  PrintLine(1, {"B"});
  EXPECT_EQ(512u, temporarySize());
  CloseFile(1);
  // The hook is shared by the whole process and would reach into later tests.
  host::SetFaultHook(nullptr);
  EXPECT_EQ(515u, Bulletin().size());
}

TEST_F(TextOutputTest, BulletinsAreReplacedOnlyWhenTheLastOneIsClosed) {
  WriteFile(folder_ / "DISPLAY/BULL1.ANS", "old ans");
  WriteFile(folder_ / "DISPLAY/BULL1.ASC", "old asc");
  OpenForOutput("DISPLAY\\BULL1.ANS", 1);
  OpenForOutput("DISPLAY\\BULL1.ASC", 2);
  PrintLine(1, {"new"});
  PrintLine(2, {"new"});
  // Number 2 is still open, so the finished file 1 has to wait; closing 2 then replaces both.
  CloseFile(1);
  EXPECT_EQ("old ans", ReadFile(folder_ / "DISPLAY/BULL1.ANS"));
  CloseFile(2);
  EXPECT_EQ("new\r\n", ReadFile(folder_ / "DISPLAY/BULL1.ANS"));
  EXPECT_EQ("new\r\n", ReadFile(folder_ / "DISPLAY/BULL1.ASC"));
}

TEST_F(TextOutputTest, AGivenUpRunLeavesTheOldBulletinsAndNoTemporaryFile) {
  WriteFile(folder_ / "DISPLAY/BULL1.ANS", "old ans");
  OpenForOutput("DISPLAY\\BULL1.ANS", 1);
  OpenForOutput("DISPLAY\\BULL1.ASC", 2);
  // More than one block, so part of it has already left the buffer when the run is given up.
  PrintLine(1, {std::string(2000, 'x')});
  // Even a file that was closed is dropped by the abandon, since its replacement was still waiting
  // for number 2.
  CloseFile(1);
  AbandonAllFiles();
  EXPECT_EQ("old ans", ReadFile(folder_ / "DISPLAY/BULL1.ANS"));
  EXPECT_EQ((std::vector<std::string>{"DISPLAY/", "DISPLAY/BULL1.ANS"}),
            ListTree(folder_.path()));
}

TEST_F(TextOutputTest, OpenRefusesInTheOrderOfItsChecks) {
  WriteFile(folder_ / "DISPLAY/IN.TXT", "x");
  // Makes BULL2.ASC a folder, which an output file cannot replace.
  WriteFile(folder_ / "DISPLAY/BULL2.ASC/X", "x");
  OpenForInput("DISPLAY\\IN.TXT", 4);
  OpenForOutput("DISPLAY\\BULL1.ASC", 5);
  // Unlike input, output refuses a file that is open under another number, in either mode and
  // however its name is spelled.
  struct {
    std::string_view name;
    int number;
    FailureNumber expected;
  } const cases[] = {
      {"", 1, FailureNumber::BadFileNameOrNumber},
      {"DISPLAY\\BULL12345.ANS", 1, FailureNumber::BadFileName},
      {"DISPLAY\\BULL1.5.ANS", 1, FailureNumber::BadFileName},
      {"DISPLAY\\BULL1.ANS", 0, FailureNumber::BadFileNameOrNumber},
      {"DISPLAY\\BULL1.ANS", 4, FailureNumber::FileAlreadyOpen},
      {"display\\in.txt", 1, FailureNumber::FileAlreadyOpen},
      {"DISPLAY/BULL1.ASC", 1, FailureNumber::FileAlreadyOpen},
      {"NODISP\\BULL1.ANS", 1, FailureNumber::PathNotFound},
      {"DISPLAY\\BULL2.ASC", 1, FailureNumber::PathFileAccessError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ExpectFailure(c.expected, [&c] { OpenForOutput(c.name, c.number); });
  }
  // Drops the output of number 5 before the listing, so neither BULL1.ASC nor its temporary file
  // may appear there.
  AbandonAllFiles();
  EXPECT_FALSE(testing_util::PathExists(folder_ / "NODISP"));
  EXPECT_EQ((std::vector<std::string>{"DISPLAY/", "DISPLAY/BULL2.ASC/",
                                      "DISPLAY/BULL2.ASC/X", "DISPLAY/IN.TXT"}),
            ListTree(folder_.path()));
}

TEST_F(TextOutputTest, PrintLineRefusesNumbersThatAreNotOpenForOutput) {
  OpenBytes("x", 4);
  // A number open for input gives a failure of its own; one not open and one out of range share
  // the other.
  ExpectFailure(FailureNumber::BadFileMode, [] { PrintLine(4, {"A"}); });
  ExpectFailure(FailureNumber::BadFileNameOrNumber,
                [] { PrintLine(9, {"A"}); });
  ExpectFailure(FailureNumber::BadFileNameOrNumber,
                [] { PrintLine(256, {"A"}); });
}

}  // namespace
}  // namespace irtall::support
