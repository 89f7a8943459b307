// SPDX-License-Identifier: MIT
#include "host/dos_names.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace irtall::host
