// SPDX-License-Identifier: MIT
#include "support/text_input.h"

#include <random>
#include <span>
#include <vector>

#include "input_fixture.h"

namespace irtall::support {
namespace {

using namespace std::literals;
using testing_util::ExpectFailure;
using testing_util::WriteFile;

// What a reading gave: its lines, then the failure that ended it.
struct Reading {
  std::vector<std::string> lines;
  // Stays None when the reading came to the end of the input.
  FailureNumber failure = FailureNumber::None;
  bool operator==(const Reading&) const = default;
};

// Reads the same bytes in two ways, line by line and in batches, and records both as a Reading so
// that they can be compared whole.
class TextInputTest : public testing_util::InputFileTest {
 protected:
  // Every line ReadRawLine gives until the end.
  std::vector<std::string> AllLines() {
    std::vector<std::string> lines;
    // The read comes before the question, so an empty input raises instead of giving no lines.
    // After the last CR of "A\r\nB\r\n" an LF is still unread, so the end is not met yet and one
    // more read gives "".
    do
      lines.push_back(ReadRawLine(3));
    while (!AtEndOfFile(3));
    return lines;
  }

  // `bytes` read by ReadRawLine and AtEndOfFile calls.
  Reading ReadLineByLine(std::string_view bytes) {
    OpenBytes(bytes);
    Reading reading;
    // The lines are stored outside the action, so those read before a failure are kept along with
    // its number.
    reading.failure = testing_util::FailureOf([&] {
      do
        reading.lines.push_back(ReadRawLine(3));
      while (!AtEndOfFile(3));
    });
    // Frees number 3 after a failure as well, since the next OpenBytes opens it again.
    AbandonAllFiles();
    return reading;
  }

  // `bytes` read by ReadEveryRawLine.
  Reading ReadInBatches(std::string_view bytes) {
    OpenBytes(bytes);
    Reading reading;
    reading.failure = testing_util::FailureOf([&] {
      // The lambda captures nothing; the vector to fill travels through the context pointer and is
      // cast back to the same type inside.
      ReadEveryRawLine(
          3,
          [](std::span<const std::string_view> lines, void* context) {
            auto& into = *static_cast<std::vector<std::string>*>(context);
            EXPECT_FALSE(lines.empty());
            // Each view is copied into a string of its own, so nothing here relies on the views
            // once the callback returns.
            into.insert(into.end(), lines.begin(), lines.end());
          },
          &reading.lines);
    });
    AbandonAllFiles();
    return reading;
  }
};

struct LinesCase {
  std::string_view bytes;
  std::vector<std::string> lines;
};

// In "A\nB\r" the LF vanishes and nothing follows the CR, which leaves the single line "AB". In
// the case with 0x1A in the middle, the LF before it still yields an empty line, and the B behind
// it is never reached.
const LinesCase kLinesCases[] = {
    {"A\r\nB\r\n", {"A", "B", ""}},
    {"A\nB\r", {"AB"}},
    {"A\rB", {"A", "B"}},
    {"A\r\n\x1a"
     "B\r\n",
     {"A", ""}},
    {"A\x1a", {"A"}},
    {"\r\r", {"", ""}},
    {"\n", {""}},
    {"X", {"X"}},
    {"A\0B\tC \x80\xff\r"sv, {"A\0B\tC \x80\xff"s}},
};

TEST_F(TextInputTest, RawLinesEndAtCrAndDropEveryLf) {
  for (const LinesCase& c : kLinesCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    OpenBytes(c.bytes);
    EXPECT_EQ(c.lines, AllLines());
    // The next round opens number 3 again, and a number still in use would be refused.
    CloseFile(3);
  }
}

TEST_F(TextInputTest, LinesAcrossBlocksAreWhole) {
  std::string bytes;
  // The digits come to 88,890 bytes and the rest to 7 for each line, 228,890 in all, so the lines
  // run over several blocks of 64 KiB.
  for (int i = 0; i < 20000; ++i)
    bytes += "LINE " + std::to_string(i) + "\r\n";
  OpenBytes(bytes);
  std::vector<std::string> lines = AllLines();
  // The LF after the last CR gives one empty line beyond the 20,000 written.
  ASSERT_EQ(20001u, lines.size());
  EXPECT_EQ("LINE 0", lines[0]);
  EXPECT_EQ("LINE 12345", lines[12345]);
  EXPECT_EQ("", lines.back());
}

TEST_F(TextInputTest, TheEndIsMetAtSubOrThePhysicalEnd) {
  for (std::string_view bytes : {""sv,
                                 "\x1a"
                                 "ABC"sv}) {
    OpenBytes(bytes);
    EXPECT_TRUE(AtEndOfFile(3));
    // Meeting the end is not used up by the first failure: the line read after it must fail in the
    // same way.
    ExpectFailure(FailureNumber::InputPastEndOfFile, [] { ReadByte(3); });
    ExpectFailure(FailureNumber::InputPastEndOfFile, [] { ReadRawLine(3); });
    CloseFile(3);
  }
}

TEST_F(TextInputTest, APutBackByteIsReadNext) {
  OpenBytes("AB");
  EXPECT_EQ('A', ReadByte(3));
  EXPECT_EQ('B', ReadByte(3));
  EXPECT_TRUE(AtEndOfFile(3));
  // The byte goes back after the end was met, so the end must be withdrawn until it has been read
  // again.
  PutBackByte(3, 'B');
  EXPECT_FALSE(AtEndOfFile(3));
  EXPECT_EQ("B", ReadRawLine(3));
  EXPECT_TRUE(AtEndOfFile(3));
}

TEST_F(TextInputTest, OneFileReadsUnderTwoNumbersFromTwoPositions) {
  OpenBytes("A\rB\r", 3);
  // The lower-case name resolves to the same IN.TXT. Number 4 keeps its own position, so it still
  // starts at "A" after number 3 has read both lines.
  OpenForInput("in.txt", 4);
  EXPECT_EQ("A", ReadRawLine(3));
  EXPECT_EQ("B", ReadRawLine(3));
  EXPECT_EQ("A", ReadRawLine(4));
}

TEST_F(TextInputTest, ALineOfMoreThanTheLongestTextFails) {
  // The CR does not count towards the length: 32767 bytes before it are allowed, and 32768 are
  // not.
  OpenBytes(std::string(32767, 'A') + "\r");
  EXPECT_EQ(32767u, ReadRawLine(3).size());
  CloseFile(3);
  OpenBytes(std::string(32768, 'A') + "\r");
  ExpectFailure(FailureNumber::IllegalFunctionCall, [] { ReadRawLine(3); });
}

// The batch reading scans the block 64 bytes at a time and takes the usual
// line (no LF inside, ended by a CR) apart from any other; every mix of the
// two, at every place against those 64 bytes and the block's end, must read
// as the line-by-line calls read it, failures included.
TEST_F(TextInputTest, BatchesGiveTheLinesOfLineByLineReading) {
  std::vector<std::string> inputs;
  for (const LinesCase& c : kLinesCases)
    inputs.emplace_back(c.bytes);
  // The last piece needs its sv suffix, or the view would stop at the NUL and hold only the tab.
  const std::string_view kPieces[] = {"FILE.ZIP     1234  01-01-90 text",
                                      " continued",
                                      "",
                                      "\r",
                                      "\n",
                                      "\r\n",
                                      "\n\r",
                                      "\r\n\n",
                                      "\r\r",
                                      "\x1a",
                                      "\r\x1a",
                                      "\r\n\x1a",
                                      "\t\0"sv};
  // A fixed seed lets a failing input come up again on the next run.
  std::mt19937 random(7);
  for (int input = 0; input < 300; ++input) {
    std::string bytes;
    // Mostly short inputs; some past the 64 KiB block, rarely any 0x1A.
    std::size_t length =
        input % 10 == 0 ? 70000 + random() % 2000 : random() % 400;
    while (bytes.size() < length) {
      std::string_view piece = kPieces[random() % std::size(kPieces)];
      // Reading stops at the first 0x1A, so seven of eight such pieces are skipped; otherwise few
      // long inputs would be read past their first block.
      if (piece.find('\x1a') != piece.npos && random() % 8 != 0)
        continue;
      bytes += piece;
      // A run of 0 to 69 equal letters shifts the next line end to another place within the 64
      // bytes.
      bytes.append(random() % 70, 'a' + static_cast<char>(random() % 26));
      bytes += "\r\n";
    }
    inputs.push_back(bytes);
  }
  // A line too long after others; one of the longest at the block's end.
  inputs.push_back("A\r\nB\r\n" + std::string(32768, 'x') + "\r\n");
  inputs.push_back(std::string(65536 - 32769, 'y') + "\r" +
                   std::string(32767, 'x') + "\r\nZ");
  for (bool wide : testing_util::ScanWidths()) {
    testing_util::ScopedScanWidth width(wide);
    for (const std::string& bytes : inputs) {
      // Only the first 200 bytes go into the trace, as some inputs are longer than 70,000.
      SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 200)));
      ASSERT_EQ(ReadLineByLine(bytes), ReadInBatches(bytes));
    }
    // The last input but one holds the line that is too long. Inputs added after it would shift
    // this index.
    EXPECT_EQ(FailureNumber::IllegalFunctionCall,
              ReadInBatches(inputs[inputs.size() - 2]).failure);
    // "A" and "B" must be handed over before the failure is raised, not lost with the batch.
    EXPECT_EQ(2u, ReadInBatches(inputs[inputs.size() - 2]).lines.size());
  }
}

TEST_F(TextInputTest, OpenRefusesInTheOrderOfItsChecks) {
  WriteFile(folder_ / "HERE.TXT", "x");
  WriteFile(folder_ / "SUB/X.TXT", "x");
  // Stays open through the loop, so that the row with number 5 finds it taken.
  OpenForInput("HERE.TXT", 5);
  // The rows fix the numbers allowed at 1 to 255, and tell a missing folder, or a file used as
  // one, from a missing file. A folder opened as a file is an access error.
  struct {
    std::string_view name;
    int number;
    FailureNumber expected;
  } const cases[] = {
      {"", 3, FailureNumber::BadFileNameOrNumber},
      {"A?.TXT", 3, FailureNumber::BadFileName},
      {"HERE.TXT", 0, FailureNumber::BadFileNameOrNumber},
      {"HERE.TXT", 256, FailureNumber::BadFileNameOrNumber},
      {"HERE.TXT", 5, FailureNumber::FileAlreadyOpen},
      {"NOWHERE\\X.TXT", 3, FailureNumber::PathNotFound},
      {"HERE.TXT\\X.TXT", 3, FailureNumber::PathNotFound},
      {"MISSING.TXT", 3, FailureNumber::FileNotFound},
      {"SUB", 3, FailureNumber::PathFileAccessError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ExpectFailure(c.expected, [&c] { OpenForInput(c.name, c.number); });
  }
}

TEST_F(TextInputTest, ReadsOfANumberWithoutAnOpenFileFail) {
  ExpectFailure(FailureNumber::BadFileNameOrNumber, [] { ReadByte(7); });
  // Asking for the end of a number that is not open raises too; it does not count as being at the
  // end.
  ExpectFailure(FailureNumber::BadFileNameOrNumber, [] { AtEndOfFile(7); });
  ExpectFailure(FailureNumber::BadFileNameOrNumber, [] { ReadByte(0); });
  CloseFile(7);  // nothing to close: nothing happens
}

TEST_F(TextInputTest, EntryExistsCountsFoldersAndWildcards) {
  WriteFile(folder_ / "SUB/Files.Bbs", "x");
  EXPECT_EQ(1, EntryExists("SUB"));
  EXPECT_EQ(1, EntryExists("sub\\files.bbs"));
  EXPECT_EQ(1, EntryExists("SUB\\*.BBS"));
  EXPECT_EQ(0, EntryExists("SUB\\*.TXT"));
  // A missing folder or drive is answered with 0, where opening such a name would raise.
  EXPECT_EQ(0, EntryExists("NONE\\FILES.BBS"));
  EXPECT_EQ(0, EntryExists("Q:\\FILES.BBS"));
}

}  // namespace
}  // namespace irtall::support
