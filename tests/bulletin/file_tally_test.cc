// SPDX-License-Identifier: MIT
#include "bulletin/file_tally.h"

#include <filesystem>
#include <limits>

#include "support/input_fixture.h"

namespace irtall::bulletin {
namespace {

using testing_util::ExpectFailure;
using testing_util::WriteFile;
using FailureNumber = support::FailureNumber;

// A list and the tally it gives.
struct TallyCase {
  std::string list;
  std::int32_t files;
  std::int64_t bytes;
};

class FileTallyTest : public testing_util::InputFileTest {
 protected:
  AreaResult TallyOf(std::string_view list) {
    WriteFile(folder_ / "AREA/FILES.BBS", list);
    return TallyArea("AREA\\");
  }

  void ExpectTally(const TallyCase& c) {
    SCOPED_TRACE(testing::PrintToString(c.list));
    auto tally = TallyOf(c.list);
    ASSERT_TRUE(tally);
    EXPECT_EQ(c.files, tally->files);
    EXPECT_EQ(c.bytes, tally->bytes);
  }
};

// A line with `size` written from column 14 on.
std::string Sized(std::string_view size) {
  return "FILE.ZIP     " + std::string(size) + "\r\n";
}

const TallyCase kTallyCases[] = {
    {"X", 1, 0},
    {"A\r\nB\r\nC\r\n", 3, 0},
    {"A\nB\nC\n", 1, 0},
    {" lead\r\n\tTAB\r\n\r\n-dash\r\n=eq\r\n\x80high\r\n", 3, 0},
    {" continued\r\n", 0, 0},
    {Sized("  123456"), 1, 123456},
    {Sized("12345 08"), 1, 1234508},
    {Sized("1,234"), 1, 1},
    {Sized("1E3") + Sized("1d3"), 2, 2000},
    {Sized("-500") + Sized("600"), 2, 100},
    {Sized("123456789"), 1, 12345678},
    {"FILE.ZIP    9    12 34\r\n", 1, 123},
    {"SHORT.ZIP\r\n", 1, 0},
    // The total is rounded after every entry, halves to even.
    {Sized("0.5") + Sized("0.5"), 2, 0},
    {Sized("1.5") + Sized("1.5"), 2, 4},
    {Sized("2.5"), 1, 2},
    // A size in a line behind a blank is skipped with its line.
    {" " + Sized("99"), 0, 0},
    {Sized("7") + "\x1a" + Sized("9"), 1, 7},
    // Lines ending in LF alone are one line: its size is columns 14-21 of all.
    {"A.ZIP        11\nB.ZIP        22\n", 1, 11},
    {Sized("99999999") + Sized("99999999"), 2, 199999998},
};

TEST_F(FileTallyTest, CountsEntriesAndSumsTheirSizeFields) {
  for (const TallyCase& c : kTallyCases)
    ExpectTally(c);
}

TEST_F(FileTallyTest, ADirectoryWithoutAListHasNoTally) {
  WriteFile(folder_ / "AREA/FILES.BBS", "X");
  WriteFile(folder_ / "FILES.BBS", "A\r\nB\r\n");
  EXPECT_FALSE(TallyArea("NONE\\"));
  // Plain joining: without its backslash the name lies beside the folder.
  EXPECT_FALSE(TallyArea("AREA"));
  auto current = TallyArea("");
  ASSERT_TRUE(current);
  EXPECT_EQ(2, current->files);
}

TEST_F(FileTallyTest, RaisesForBadSizesAndASumPastSixtyFourBits) {
  struct {
    std::string list;
    FailureNumber expected;
  } const cases[] = {
      {Sized("12.5%"), FailureNumber::TypeMismatch},
      {Sized("1E999"), FailureNumber::Overflow},
      // Past the 64-bit range at one line: a size after it that would bring
      // the sum back comes too late.
      {Sized("9E18") + Sized("9E18") + Sized("-9E18"), FailureNumber::Overflow},
      {Sized("1E35"), FailureNumber::Overflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.list));
    ExpectFailure(c.expected, [&] { TallyOf(c.list); });
    support::AbandonAllFiles();
  }
}

// Deliberate changes from DOS, which stopped the run with 62 on an empty
// list and with 6 on an area of more than 2,147,483,647 bytes.
TEST_F(FileTallyTest, EmptyListsAndLargeAreasGetTheirTally) {
  std::string dvds;
  for (int i = 0; i < 30; ++i)
    dvds += Sized("99999999");
  const TallyCase cases[] = {
      {"", 0, 0},
      {"\x1a" + Sized("1"), 0, 0},
      {dvds, 30, 2999999970},
      // Rounding into the sum goes on past 2^31 as below it.
      {dvds + Sized("0.5") + Sized("1.5"), 32, 2999999972},
      {dvds + Sized("-1E9"), 31, 1999999970},
      // A size past the 64-bit range by itself, in a sum within it.
      {Sized("1E18") + Sized("-9.3E18"), 2, -8300000000000000000},
      {Sized("-9E18") + Sized("1E19"), 2, 1000000000000000000},
  };
  for (const TallyCase& c : cases)
    ExpectTally(c);
}

// Long lists are added up in groups of lines; an unusual field or a sum
// past the limit anywhere in a group must give what one line at a time
// gives.
TEST_F(FileTallyTest, LongListsAddUpAsLineByLine) {
  std::string plain;
  for (int i = 0; i < 700; ++i)
    plain += Sized("    1000") + " continued  9999\r\n";
  auto tally = TallyOf(plain);
  ASSERT_TRUE(tally);
  EXPECT_EQ(700, tally->files);
  EXPECT_EQ(700000, tally->bytes);
  std::string unusual = plain + Sized("1.5") + Sized("2.5") + plain;
  tally = TallyOf(unusual);
  ASSERT_TRUE(tally);
  EXPECT_EQ(1402, tally->files);
  EXPECT_EQ(1400004, tally->bytes);
  // Up to the limit exactly in the third group of lines, and down again.
  std::string climbing;
  for (int i = 0; i < 600; ++i)
    climbing += Sized(i < 21 ? "99999999" : "       0");
  climbing += Sized("47483668") + Sized("-4748364");
  tally = TallyOf(climbing);
  ASSERT_TRUE(tally);
  EXPECT_EQ(602, tally->files);
  EXPECT_EQ(2147483647 - 4748364, tally->bytes);
}

TEST_F(FileTallyTest, TheGrandTotalsDoNotWrap) {
  GrandTotals totals;
  AddToGrandTotals(totals, {2147483647, 2147483647});
  AddToGrandTotals(totals, {1, 2147483647});
  EXPECT_EQ(2147483648LL, totals.files);
  EXPECT_EQ(4294967294LL, totals.bytes);
  totals.bytes = std::numeric_limits<std::int64_t>::max() - 1;
  AddToGrandTotals(totals, {1, 1});
  ExpectFailure(FailureNumber::Overflow, [&] {
    AddToGrandTotals(totals, {1, 1});
  });
}

// The size fields look shifted when more than half of the entries have a
// digit beside them in column 13 or 22; half is not enough.
TEST_F(FileTallyTest, ShiftedSizesAreToldOnlyOfMostEntries) {
  auto lines = [](int shifted, int plain) {
    std::string list;
    for (int i = 0; i < shifted; ++i)
      list += "S.ZIP           15000" + std::to_string(i % 10) + " x\r\n";
    for (int i = 0; i < plain; ++i)
      list += "P.ZIP           15000 x\r\n";
    return list;
  };
  struct {
    int shifted, plain;
    std::size_t findings;
  } const cases[] = {{2, 2, 0}, {3, 2, 1}, {1, 0, 1}, {0, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.shifted) + " of " +
                 std::to_string(c.shifted + c.plain));
    AreaResult result = TallyOf(lines(c.shifted, c.plain));
    ASSERT_TRUE(result);
    EXPECT_EQ(c.shifted + c.plain, result->files);
    EXPECT_EQ(c.findings, result.findings.size());
  }
}

// Real lists from real boards. The expected figures come from
//   awk 'BEGIN{RS="\r"} {gsub(/\n/,"")} length($0) && substr($0,1,1) > " "
//        {n++; s += substr($0,14,8)} END {print n, s}' FILES.BBS
// run with LC_ALL=C; both lists have plain numbers in columns 14-21.
// None but the one with dates there looks shifted.
TEST_F(FileTallyTest, RealListsTallyAsCountedIndependently) {
  std::string corpus = IRTALL_CORPUS_DIR "/filelists/";
  if (!std::filesystem::is_directory(corpus))
    GTEST_SKIP() << "no corpus of real file lists in " << corpus;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    if (!entry.is_directory())
      continue;
    SCOPED_TRACE(entry.path().string());
    std::filesystem::remove_all(folder_ / "AREA");
    std::filesystem::create_directories(folder_ / "AREA");
    std::filesystem::copy_file(entry.path() / "FILES.BBS",
                               folder_ / "AREA/FILES.BBS");
    auto tally = TallyArea("AREA\\");
    ASSERT_TRUE(tally);
    std::string name = entry.path().filename().string();
    // Dates stand in columns 13-22 of the one list that is not laid out in
    // columns; no other list has its sizes taken for shifted ones.
    bool shifted = false;
    for (const support::Finding& finding : tally.findings)
      shifted |= finding.warning == support::Warning::ShiftedSizes;
    EXPECT_EQ(name == "06-bfds-batch-area", shifted);
    if (name == "02-walnut-cpmhelp-index") {
      EXPECT_EQ(91, tally->files);
      EXPECT_EQ(981993, tally->bytes);
    } else if (name == "04-walnut-uploads-index") {
      EXPECT_EQ(215, tally->files);
      EXPECT_EQ(5777997, tally->bytes);
    } else if (name == "16-clipper-00index") {
      EXPECT_EQ(29, tally->files);
    }
  }
}

}  // namespace
}  // namespace irtall::bulletin
