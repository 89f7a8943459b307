// SPDX-License-Identifier: MIT
#include "support/field_reader.h"

#include "input_fixture.h"
#include "support/text_input.h"

namespace irtall::support {
namespace {

using namespace std::literals;
using testing_util::ExpectFailure;

class FieldReaderTest : public testing_util::InputFileTest {
 protected:
  // Reads a numeric field and then a text field from file 3.
  std::pair<float, std::string> ReadPair() {
    BeginFieldRead(3);
    float number = ReadNumberField();
    std::string text = ReadTextField();
    EndFieldRead();
    return {number, text};
  }
  // What the next read sees: its byte, or "end".
  std::string NextRead() {
    if (AtEndOfFile(3))
      return "end";
    return std::string(1, ReadByte(3));
  }
};

struct PairCase {
  std::string_view bytes;
  float number;
  std::string_view text;
  std::string_view next;
};

const PairCase kPairCases[] = {
    {"12,D:\\DL\\UPL\\\r\nX", 12, "D:\\DL\\UPL\\", "X"},
    {"12 D:\\DL\\UPL\\\r\nX", 12, "D:\\DL\\UPL\\", "X"},
    {"12\r\nD:\\DL\\UPL\\\r\nX", 12, "D:\\DL\\UPL\\", "X"},
    {"\n12\r\nD:\\DL\\UPL\\\r\nX", 12, "D:\\DL\\UPL\\", "X"},
    {"12,\r\nD:\\DL\\UPL\\\r\n", 12, "", "D"},
    {"12\r\n  \"D:\\A,B\\\"  \r\nX", 12, "D:\\A,B\\", "X"},
    {"12\r\nD:\\A,B\\\r\n", 12, "D:\\A", "B"},
    {"12\r\n\tD:\\DL\\  \rX", 12, "D:\\DL\\", "X"},
    {"12\r\nD:\\DL\\\t\r\nX", 12, "D:\\DL\\\t", "X"},
    {"12\r\nD:\\DL\\", 12, "D:\\DL\\", "end"},
    {"A B\r\nD:\\X\\\r\n", 0, "B", "D"},
    // Empty lines between the description's line end and the number.
    {"\n\r\n\r\n7\r\nDIR\\\r\nX", 7, "DIR\\", "X"},
    // An empty line between the number and the directory is the directory.
    {"7\r\n\r\nDIR\\\r\n", 7, "", "D"},
    // A blank at the start of the number's line ends the number at once.
    {"\n 7\r\nDIR\\\r\n", 0, "7", "D"},
    {"\n\t7\r\nDIR\\\r\nX", 7, "DIR\\", "X"},
    // NUL is dropped in both kinds of field; a quoted field keeps CR and LF.
    {"1\0002,D\000IR\\\r\nX"sv, 12, "DIR\\", "X"},
    {"1,\"A\r\nB\",X", 1, "A\r\nB", "X"},
    // A quote after leading TABs still opens a quoted value.
    {"1,\t\"A,B\"\r\n", 1, "A", "B"},
    {"1,\"ABC", 1, "ABC", "end"},
    {"1,\"", 1, "", "end"},
    // Blanks before the end of a line give an empty text.
    {"1,   \r\nX", 1, "", "X"},
    // A SUB ends the data inside a field.
    {"1,DIR\\\x1a\r\n", 1, "DIR\\", "end"},
    {"1,AB\r\x1a", 1, "AB", "end"},
};

TEST_F(FieldReaderTest, CutsFieldsAndLeavesTheRestForTheNextRead) {
  for (const PairCase& c : kPairCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    OpenBytes(c.bytes);
    auto [number, text] = ReadPair();
    EXPECT_EQ(c.number, number);
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(c.next, NextRead());
    CloseFile(3);
  }
}

// Lines that fill `length` bytes, for a record to begin after them.
std::string Padding(std::size_t length) {
  constexpr std::size_t kLine = 1000;
  std::string padding(kLine - 2 + length % kLine, 'P');
  padding += "\r\n";
  for (std::size_t line = 1; line < length / kLine; ++line)
    padding += std::string(kLine - 2, 'P') + "\r\n";
  return padding;
}

TEST_F(FieldReaderTest, FieldsAcrossTheEndOfAnInputBlockAreCutAlike) {
  constexpr std::size_t kBlock = 64 * 1024;
  for (const PairCase& c : kPairCases) {
    for (std::size_t inBlock = 1; inBlock < c.bytes.size(); ++inBlock) {
      SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)) + " with " +
                   std::to_string(inBlock) + " bytes in the first block");
      std::string padding = Padding(kBlock - inBlock);
      OpenBytes(padding + std::string(c.bytes));
      while (padding.size() > 0) {
        padding.erase(0, ReadRawLine(3).size() + 2);
      }
      auto [number, text] = ReadPair();
      EXPECT_EQ(c.number, number);
      EXPECT_EQ(c.text, text);
      EXPECT_EQ(c.next, NextRead());
      CloseFile(3);
    }
  }
}

TEST_F(FieldReaderTest, ATextFieldIsNotCutAtABlank) {
  OpenBytes("A B\r\n");
  BeginFieldRead(3);
  EXPECT_EQ("A B", ReadTextField());
}

struct FailureCase {
  std::string_view bytes;
  FailureNumber expected;
};

const FailureCase kFailureCases[] = {
    {"", FailureNumber::InputPastEndOfFile},
    {"\x1a"
     "12,X\r\n",
     FailureNumber::InputPastEndOfFile},
    {"12\r\n", FailureNumber::InputPastEndOfFile},
    {"12   ", FailureNumber::InputPastEndOfFile},
    {"12,   ", FailureNumber::InputPastEndOfFile},
    {"12%%,X\r\n", FailureNumber::None},
    {"1.5%,X\r\n", FailureNumber::TypeMismatch},
    {"1E400,X\r\n", FailureNumber::Overflow},
};

TEST_F(FieldReaderTest, RaisesWhereAFieldMustBegin) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    OpenBytes(c.bytes);
    ExpectFailure(c.expected, [this] { ReadPair(); });
    CloseFile(3);
  }
}

TEST_F(FieldReaderTest, AFieldLongerThanTheLongestTextFails) {
  OpenBytes("1," + std::string(32767, 'A') + "\r\n");
  BeginFieldRead(3);
  ReadNumberField();
  EXPECT_EQ(32767u, ReadTextField().size());
  CloseFile(3);
  OpenBytes("1," + std::string(32768, 'A') + "\r\n");
  BeginFieldRead(3);
  ReadNumberField();
  ExpectFailure(FailureNumber::IllegalFunctionCall, [] { ReadTextField(); });
}

TEST_F(FieldReaderTest, RefusesANumberThatNamesNoOpenFile) {
  ExpectFailure(FailureNumber::BadFileNameOrNumber, [] { BeginFieldRead(9); });
}

}  // namespace
}  // namespace irtall::support
