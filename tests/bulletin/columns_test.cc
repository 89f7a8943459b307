// SPDX-License-Identifier: MIT
#include "bulletin/columns.h"

#include <gtest/gtest.h>

namespace irtall::bulletin {
namespace {

struct NumberCase {
  std::int64_t value;
  std::string_view expected;
};

// The comma tests are made on the padded text: a minus sign on a tested
// position gets a comma of its own.
constexpr NumberCase kBytesColumnCases[] = {
    {0, "         0"},
    {999, "       999"},
    {1000, "     1,000"},
    {1234, "     1,234"},
    {123456, "   123,456"},
    {1234567, " 1,234,567"},
    {12345678, "12,345,678"},
    {99999999, "99,999,999"},
    {-123, "     -,123"},
    {-1234, "    -1,234"},
    {-123456, " -,123,456"},
    {-9999999, "-9,999,999"},
    // Too long for the grouping of eight: commas every three digits.
    {100000000, "100,000,000"},
    {2147483647, "2,147,483,647"},
    {-10000000, "-10,000,000"},
    {-2147483648LL, "-2,147,483,648"},
};

// The column is ten wide: eight characters of number, sign included, and two commas. -9999999 has
// exactly eight and still fits; -10000000 has nine, so it comes out eleven wide and not cut.
TEST(BytesColumn, GroupsTheDigitsOfEveryWidth) {
  for (const NumberCase& c : kBytesColumnCases)
    EXPECT_EQ(c.expected, BytesColumn(c.value)) << "bytes " << c.value;
}

// Here the width is 13, for ten characters of number and three commas. -999999999 has ten, so the
// comma test behind the sign holds; -1000000000 has eleven, so it is grouped by its digits alone
// and takes 14.
constexpr NumberCase kTotalBytesColumnCases[] = {
    {0, "            0"},
    {1234, "        1,234"},
    {1000000, "    1,000,000"},
    {123456789, "  123,456,789"},
    {2147483647, "2,147,483,647"},
    {-123, "        -,123"},
    {-123456789, "-,123,456,789"},
    {9999999999LL, "9,999,999,999"},
    {10000000000LL, "10,000,000,000"},
    {-1000000000LL, "-1,000,000,000"},
    {-999999999LL, "-,999,999,999"},
};

TEST(TotalBytesColumn, GroupsTheDigitsOfEveryWidth) {
  for (const NumberCase& c : kTotalBytesColumnCases)
    EXPECT_EQ(c.expected, TotalBytesColumn(c.value)) << "bytes " << c.value;
}

TEST(FormatRow, MakesTheFourColumnsOfARow) {
  // The area is right-aligned in five columns and the file count in six, each with five blanks
  // behind it. The description is padded on the right to 44, and the bytes look as BytesColumn
  // gives them.
  RowColumns row = FormatRow(1, "General Utilities", {12, 1234567});
  EXPECT_EQ("    1     ", row.area);
  EXPECT_EQ("General Utilities                           ", row.description);
  EXPECT_EQ("    12     ", row.files);
  EXPECT_EQ(" 1,234,567", row.bytes);
}

TEST(FormatRow, LongerValuesKeepAllTheirCharacters) {
  std::string description(50, 'D');
  // The widths are minimums: the six-digit area and the seven-digit count keep their five blanks
  // behind them, so the columns after them move right.
  RowColumns row = FormatRow(123456, description, {1234567, -5});
  EXPECT_EQ("123456     ", row.area);
  EXPECT_EQ(description, row.description);
  EXPECT_EQ("1234567     ", row.files);
  EXPECT_EQ("        -5", row.bytes);
  EXPECT_EQ(std::string(44, ' '), FormatRow(1, "", {}).description);
  // Blanks a description carries count towards its width.
  EXPECT_EQ(44u, FormatRow(1, "A   ", {}).description.size());
}

TEST(FormatTotals, MakesTheTwoColumnsOfTheTotalsLine) {
  // The count is right-aligned in nine columns with two blanks behind it; ten digits make that
  // column 12 wide instead of 11.
  TotalsColumns totals = FormatTotals({12345, 1280245});
  EXPECT_EQ("    12345  ", totals.files);
  EXPECT_EQ("    1,280,245", totals.bytes);
  EXPECT_EQ("1234567890  ", FormatTotals({1234567890, 0}).files);
  EXPECT_EQ("        0  ", FormatTotals({}).files);
}

TEST(Digits, HasNoBlanks) {
  EXPECT_EQ("0", Digits(0));
  EXPECT_EQ("-42", Digits(-42));
  EXPECT_EQ("-2147483648", Digits(-2147483648LL));
}

}  // namespace
}  // namespace irtall::bulletin
