// SPDX-License-Identifier: MIT
#include "host/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace irtall::host {
namespace {

struct FitCase {
  std::string_view component;
  Wildcards wildcards;
  std::optional<std::string_view> expected;  // none: refused
};

// Host names are fitted by these rules too, so a long or odd host name shows
// here first.
constexpr FitCase kFitCases[] = {
    {"files.bbs", Wildcards::Refused, "FILES.BBS"},
    {"uploads-2024", Wildcards::Refused, "UPLOADS-.202"},
    {"abcdefghijklmnop", Wildcards::Refused, "ABCDEFGH.IJK"},
    {"ABCDEFGH", Wildcards::Refused, "ABCDEFGH"},
    {"ABCDEFGH.TXT", Wildcards::Refused, "ABCDEFGH.TXT"},
    {"ABCDEFGHI.TXT", Wildcards::Refused, std::nullopt},
    {"readme.text", Wildcards::Refused, "README.TEX"},
    {"FILE.", Wildcards::Refused, "FILE"},
    {"bull 0.ans", Wildcards::Refused, "BULL 0.ANS"},
    {"\x80\xe9t\xff.x", Wildcards::Refused, "\x80\xe9T\xff.X"},
    {"A.B.C", Wildcards::Refused, std::nullopt},
    {"A.BCDE.F", Wildcards::Refused, std::nullopt},
    {".profile", Wildcards::Refused, std::nullopt},
    {".", Wildcards::Refused, std::nullopt},
    {"..", Wildcards::Refused, std::nullopt},
    {"...", Wildcards::Refused, std::nullopt},
    {"", Wildcards::Refused, std::nullopt},
    {"a+b", Wildcards::Refused, std::nullopt},
    {"tab\there", Wildcards::Refused, std::nullopt},
    {"files.*", Wildcards::Refused, std::nullopt},
    {"files.*", Wildcards::Allowed, "FILES.*"},
    {"bull?.a*", Wildcards::Allowed, "BULL?.A*"},
    {"a*.b.c", Wildcards::Allowed, std::nullopt},
};

TEST(FitComponent, UpperCasesFitsOrRefuses) {
  for (const FitCase& c : kFitCases) {
    std::optional<std::string> fitted = FitComponent(c.component, c.wildcards);
    EXPECT_EQ(c.expected.has_value(), fitted.has_value())
        << testing::PrintToString(c.component);
    if (c.expected && fitted) {
      EXPECT_EQ(*c.expected, *fitted) << testing::PrintToString(c.component);
    }
  }
}

// A folder in the order it lists its names, and the short names DOSBox gives.
TEST(DosboxShortNames, ShortensLongNamesAndNumbersThemInListingOrder) {
  const std::vector<std::string> hostNames = {
      "uploads-2024", "FILES",           "Program Files", "readme.markdown",
      ".bashrc",      "my file.txt",     "uploads-2023",  "a.b.longext",
      "README.TXT",   "archive.tar.gz1", "Uploads 2022"};
  const std::vector<std::string> expected = {
      "UPLOAD~1",     "",         "PROGRA~1",
      "README~1.MAR", "BASHRC~1", "MYFILE~1.TXT",
      "UPLOAD~2",     "A~1.LON",  "",
      "ARCHIV~1.GZ1", "UPLOAD~3"};
  EXPECT_EQ(expected, DosboxShortNames(hostNames));
  // From the tenth on, the number takes a character more.
  std::vector<std::string> many;
  for (char last = 'a'; last <= 'j'; ++last)
    many.push_back(std::string("longname") + last);
  EXPECT_EQ("LONGNA~9", DosboxShortNames(many)[8]);
  EXPECT_EQ("LONGN~10", DosboxShortNames(many)[9]);
}

// Of names that differ only in case, one keeps the name: the exact one,
// else the first listed; the others are numbered as long names are.
TEST(DosboxShortNames, GivesCaseTwinsShortNames) {
  const struct {
    std::vector<std::string> hostNames, expected;
  } cases[] = {
      {{"Files", "files"}, {"", "FILES~1"}},
      {{"files", "FILES"}, {"FILES~1", ""}},
      {{"Files", "filesystem", "files", "FILES"},
       {"FILES~1", "FILESY~1", "FILES~2", ""}},
      {{"Read.me", "read.me", "README.TXT"}, {"", "READ~1.ME", ""}},
      {{"files.bbs", "Files.Bbs", "FILES.BBS"},
       {"FILES~1.BBS", "FILES~2.BBS", ""}},
      {{"Games", "files"}, {"", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, DosboxShortNames(c.hostNames))
        << testing::PrintToString(c.hostNames);
  EXPECT_EQ(1u, MatchShortName("FILES~1", {"Files", "files"}).match);
}

struct ShortMatchCase {
  std::string_view component;
  std::optional<std::size_t> match;
  std::vector<std::size_t> candidates;  // told when two or more
};

TEST(MatchShortName, FindsTheNameAndTellsWhenAnotherOrderWouldChangeIt) {
  const std::vector<std::string> hostNames = {
      "uploads-2024",  "UPLOADS",         "uploads-2023",
      "Program Files", "readme.markdown", "readme-old.text"};
  const ShortMatchCase cases[] = {
      {"UPLOAD~1", 0, {0, 2}},
      {"UPLOAD~2", 2, {0, 2}},
      {"UPLOAD~3", std::nullopt, {0, 2}},
      {"PROGRA~1", 3, {}},
      {"PROGRA~2", std::nullopt, {}},
      // The same first characters with another extension is no doubt.
      {"README~1.MAR", 4, {}},
      {"README~2.TEX", 5, {}},
      {"README~1", std::nullopt, {}},
      {"UPLOADS", std::nullopt, {}},
      {"UPLOAD~0", std::nullopt, {}},
      {"UPLOAD~X", std::nullopt, {}},
  };
  for (const ShortMatchCase& c : cases) {
    ShortNameMatch found = MatchShortName(c.component, hostNames);
    EXPECT_EQ(c.match, found.match) << c.component;
    EXPECT_EQ(c.candidates, found.candidates) << c.component;
  }
}

}  // namespace
}  // namespace irtall::host
