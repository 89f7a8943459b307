// SPDX-License-Identifier: MIT
#include "support/shown_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace irtall::support {
namespace {

struct ShownCase {
  std::string_view text, shown;
};

// Controls are shown, never obeyed; letters of any script stay.
constexpr ShownCase kShownCases[] = {
    {"C:\\DISPLAY\\BULL0.ANS", "C:\\DISPLAY\\BULL0.ANS"},
    {"\x1b]0;OWNED\x07", "\\033]0;OWNED\\a"},
    {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
    {{"nul\0here", 8}, "nul\\000here"},
    {"del\x7f", "del\\177"},
    {"\xc2\x9b"
     "31m",
     "\\302\\23331m"},  // C1 CSI
    {"\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x99\x82",
     "\xc2\xa0\xc3\xa9\xe2\x94\x80\xf0\x9f\x99\x82"},
    {"\xff\xc3", "\\377\\303"},           // no UTF-8, and one cut short
    {"\xc0\xaf", "\\300\\257"},           // an overlong '/'
    {"\xed\xa0\x80", "\\355\\240\\200"},  // a surrogate
};

TEST(ShownText, EscapesControlsAndBytesThatAreNoUtf8) {
  for (const ShownCase& c : kShownCases)
    EXPECT_EQ(c.shown, ShownText(c.text))
        << "text " << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace irtall::support
