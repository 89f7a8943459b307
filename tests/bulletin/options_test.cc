// SPDX-License-Identifier: MIT
#include "bulletin/options.h"

#include <gtest/gtest.h>

namespace irtall::bulletin {
namespace {

using Words = std::vector<std::string>;

TEST(ParseOptions, OptionsAreReadOnlyWhileTheWordsStartWithDashes) {
  struct {
    Words words;
    Words tail;
    bool quiet;
  } const cases[] = {
      {{}, {}, false},
      {{"7"}, {"7"}, false},
      {{"--quiet", "7"}, {"7"}, true},
      {{"7", "--quiet"}, {"7", "--quiet"}, false},
      {{"--", "--quiet"}, {"--quiet"}, false},
      {{"--quiet", "--", "-x", "y"}, {"-x", "y"}, true},
      {{"-q"}, {"-q"}, false},
  };
  for (const auto& c : cases) {
    ParsedOptions parsed = ParseOptions(c.words);
    EXPECT_EQ("", parsed.error);
    EXPECT_EQ(c.tail, parsed.options.tail);
    EXPECT_EQ(c.quiet, parsed.options.quiet);
  }
}

TEST(ParseOptions, TakesValuesInBothForms) {
  ParsedOptions parsed =
      ParseOptions({"--drive", "d:=/srv/files", "--drive=C=/srv/bbs",
                    "--directory=/srv/bbs", "--batch", "--show", "X.ANS"});
  ASSERT_EQ("", parsed.error);
  const Options& options = parsed.options;
  EXPECT_EQ((std::vector<std::pair<char, std::string>>{{'D', "/srv/files"},
                                                       {'C', "/srv/bbs"}}),
            options.drives);
  EXPECT_EQ("/srv/bbs", options.directory);
  EXPECT_TRUE(options.batch);
  EXPECT_EQ(Action::Show, options.action);
  EXPECT_EQ("X.ANS", options.showFile);
}

TEST(ParseOptions, RefusesUnknownOptionsAndMissingValues) {
  for (const Words& words :
       {Words{"--frobnicate"}, Words{"--drive"}, Words{"--drive", "1:=/x"},
        Words{"--drive", "C:/x"}, Words{"--show"}, Words{"--quiet", "--nope"},
        Words{"--drivex=C:=/x"}})
    EXPECT_NE("", ParseOptions(words).error) << words.front();
}

}  // namespace
}  // namespace irtall::bulletin
