// SPDX-License-Identifier: MIT
#include "bulletin/options.h"

#include <gtest/gtest.h>

namespace irtall::bulletin {
namespace {

using Words = std::vector<std::string>;

// Only the first "--" is dropped, and it ends the reading of options: a second one behind it stays
// in the tail as a plain word. A lone "-" is a plain word too and ends nothing. The tail keeps the
// order of the command line.
TEST(ParseOptions, OptionsStandAnywhereUntilTheEndOfOptions) {
  struct {
    Words words;
    Words tail;
    bool quiet;
    bool batch;
  } const cases[] = {
      {{}, {}, false, false},
      {{"7"}, {"7"}, false, false},
      {{"--quiet", "7"}, {"7"}, true, false},
      {{"7", "--quiet"}, {"7"}, true, false},
      {{"7", "-q", "b", "-b"}, {"7", "b"}, true, true},
      {{"-qb"}, {}, true, true},
      {{"--", "--quiet"}, {"--quiet"}, false, false},
      {{"--quiet", "--", "-x", "y", "--"}, {"-x", "y", "--"}, true, false},
      {{"-", "7"}, {"-", "7"}, false, false},
      {{"a", "--batch", "b c"}, {"a", "b c"}, false, true},
  };
  for (const auto& c : cases) {
    ParsedOptions parsed = ParseOptions(c.words);
    EXPECT_EQ("", parsed.error);
    EXPECT_EQ(c.tail, parsed.options.tail);
    EXPECT_EQ(c.quiet, parsed.options.quiet);
    EXPECT_EQ(c.batch, parsed.options.batch);
  }
}

TEST(ParseOptions, TakesValuesInEveryForm) {
  // The drives cover the forms of a value: the next word, after "=", or joined to the short
  // letter. Only the first "=" ends a long option's name, so "--drive=C=/srv/bbs" has the value
  // "C=/srv/bbs". The colon after the drive letter may be left out. In "-bC" the last letter takes
  // the next word, "/srv/bbs", as its value.
  ParsedOptions parsed =
      ParseOptions({"--drive", "d:=/srv/files", "--drive=C=/srv/bbs", "-dE:=/e",
                    "-d", "f=/f", "-bC", "/srv/bbs", "7", "--directory=/board",
                    "-q", "--dosbox-conf", "dosbox.conf"});
  // An assertion and not an expectation: after a refusal the fields below would tell nothing more.
  ASSERT_EQ("", parsed.error);
  const Options& options = parsed.options;
  // Letters come out in upper case and the drives in the order given, not sorted.
  EXPECT_EQ(
      (std::vector<std::pair<char, std::string>>{
          {'D', "/srv/files"}, {'C', "/srv/bbs"}, {'E', "/e"}, {'F', "/f"}}),
      options.drives);
  // The directory was given twice, first as "/srv/bbs" by "-bC"; the later option wins.
  EXPECT_EQ("/board", options.directory);
  EXPECT_EQ("dosbox.conf", options.dosboxConf);
  EXPECT_TRUE(options.batch);
  EXPECT_TRUE(options.quiet);
  EXPECT_EQ(Words{"7"}, options.tail);
  // A value is taken whole, even when it starts with a dash.
  EXPECT_EQ("-x", ParseOptions({"-C", "-x"}).options.directory);
  // What follows C in the same word is its value, so neither the dash nor the x is read as an
  // option.
  EXPECT_EQ("-x", ParseOptions({"-C-x"}).options.directory);
  // An empty value after "=" counts as given; it is not the error that a missing value is.
  EXPECT_EQ("", ParseOptions({"--directory="}).error);
}

TEST(ParseOptions, ChoosesTheAction) {
  struct {
    Words words;
    Action action;
  } const cases[] = {
      {{}, Action::Run},
      {{"-h"}, Action::Help},
      {{"7", "--help"}, Action::Help},
      {{"-V"}, Action::Version},
      {{"--version", "7"}, Action::Version},
      // --help ends the reading, as in GNU tools.
      {{"--help", "--no-such-option"}, Action::Help},
      {{"-qh"}, Action::Help},
      {{"--show", "X.ANS"}, Action::Show},
      {{"--show=X.ANS"}, Action::Show},
      {{"--drives", "--dosbox-conf", "x.conf"}, Action::Drives},
  };
  for (const auto& c : cases) {
    ParsedOptions parsed = ParseOptions(c.words);
    EXPECT_EQ("", parsed.error) << c.words.front();
    EXPECT_EQ(c.action, parsed.options.action) << c.words.front();
  }
  EXPECT_EQ("X.ANS", ParseOptions({"--show", "X.ANS"}).options.showFile);
}

// --show takes the next word that is no option: options may come first.
TEST(ParseOptions, ShowTakesItsFileAfterOtherOptions) {
  // "--color" without "=" means always and does not take the next word, so "X.ANS" is left for
  // --show. "--" is not taken as the file either, but it lets a name with a leading dash follow;
  // "--show=" takes such a name directly.
  const struct {
    Words words;
    const char* file;
    ColourChoice colour;
  } cases[] = {
      {{"--show", "--color=always", "X.ANS"}, "X.ANS", ColourChoice::Always},
      {{"--show", "--color", "X.ANS"}, "X.ANS", ColourChoice::Always},
      {{"--color=never", "--show", "X.ANS"}, "X.ANS", ColourChoice::Never},
      {{"--show", "X.ANS", "--color=never"}, "X.ANS", ColourChoice::Never},
      {{"--show", "--", "-X.ANS"}, "-X.ANS", ColourChoice::Auto},
      {{"--show=-X.ANS"}, "-X.ANS", ColourChoice::Auto},
  };
  for (const auto& c : cases) {
    ParsedOptions parsed = ParseOptions(c.words);
    EXPECT_EQ("", parsed.error) << testing::PrintToString(c.words);
    EXPECT_EQ(Action::Show, parsed.options.action);
    EXPECT_EQ(c.file, parsed.options.showFile);
    EXPECT_EQ(c.colour, parsed.options.colour);
    // The file's name moves to showFile and must not stay behind as a plain word.
    EXPECT_TRUE(parsed.options.tail.empty());
  }
}

TEST(ParseOptions, RefusesWhatIsNoOptionOrDoesNotFit) {
  // `says` is a part of the message, so the wording around it may change. In "-qv" the q is read
  // and only the v is named. Long names must match whole: "--qui" is no short form of --quiet. The
  // case with "--nope" shows that the first error wins over a later --help, whereas a --help in
  // front ends the reading before the bad word.
  struct {
    Words words;
    const char* says;
  } const cases[] = {
      {{"-x"}, "after '--', as in 'irtall -- -x'"},
      {{"-5"}, "unknown option -5"},
      {{"7", "-qv"}, "unknown option -v"},
      {{"--frobnicate=1"}, "unknown option --frobnicate"},
      {{"--drivex=C:=/x"}, "unknown option --drivex"},
      {{"--qui"}, "unknown option --qui"},
      {{"--drive"}, "--drive wants a value"},
      {{"-d"}, "-d wants a value"},
      {{"7", "-C"}, "-C wants a value"},
      {{"--drive", "1:=/x"}, "drive letter"},
      {{"-d", "C:/x"}, "drive letter"},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"--show"}, "--show wants a value"},
      {{"--show", "--color"}, "--show wants a value"},
      {{"--show", "--show", "A"}, "--show wants a value"},
      {{"--color"}, "--color goes with --show"},
      {{"7", "--color=never"}, "--color goes with --show"},
      {{"--drives", "--color=always"}, "--color goes with --show"},
      {{"--show", "A", "B"}, "one file"},
      {{"B", "--show", "A"}, "one file"},
      {{"--show", "A", "--show", "B"}, "one file"},
      {{"--quiet", "--nope", "--help"}, "--nope"},
      {{"--json", "t.json", "--drives"},
       "--json goes with a run, --check or --audit"},
      {{"--show", "A", "--json=-"},
       "--json goes with a run, --check or --audit"},
      {{"--check", "--html", "b.html"}, "--html goes with a run"},
      {{"--check", "--metrics", "m.prom"}, "--metrics goes with a run"},
      {{"--html", "-"}, "only --json writes to the standard output"},
      {{"--metrics=-"}, "only --json writes to the standard output"},
  };
  for (const auto& c : cases) {
    std::string error = ParseOptions(c.words).error;
    EXPECT_NE(std::string::npos, error.find(c.says))
        << c.words.back() << ": " << error;
  }
}

// --ignore and --strict take warning names, and areas for --ignore; a name
// that is none is refused with the names there are.
TEST(ParseOptions, TakesWarningNamesAndAreas) {
  using support::SetOf;
  using support::Warning;
  // Each --ignore adds an entry of its own, in the order given, and the entries are not merged. In
  // "wide-row:3,10-12" the range is written out, which gives the areas 3, 10, 11 and 12.
  ParsedOptions parsed = ParseOptions(
      {"--ignore", "no-row:6", "--ignore=wide-row:3,10-12", "--ignore",
       "host-twins", "--strict=line-ends,shifted-sizes"});
  ASSERT_EQ("", parsed.error);
  const support::WarningRules& rules = parsed.options.warnings;
  ASSERT_EQ(3u, rules.silences.size());
  // "no-row" names a set of its own, kNoRowWarnings, where "wide-row" below is the single warning.
  EXPECT_EQ(support::kNoRowWarnings, rules.silences[0].warnings);
  EXPECT_EQ(std::vector<std::int32_t>{6}, rules.silences[0].areas);
  EXPECT_EQ(SetOf(Warning::WideRow), rules.silences[1].warnings);
  EXPECT_EQ((std::vector<std::int32_t>{3, 10, 11, 12}),
            rules.silences[1].areas);
  // A name without areas leaves the list empty; it is not filled with area numbers.
  EXPECT_TRUE(rules.silences[2].areas.empty());
  EXPECT_EQ(SetOf(Warning::LineEnds) | SetOf(Warning::ShiftedSizes),
            rules.strict);
  // Without names --strict takes in all warnings, and without the option the set is empty. Its
  // names are therefore optional, while --ignore must have a value.
  EXPECT_EQ(support::kAllWarnings,
            ParseOptions({"--strict"}).options.warnings.strict);
  EXPECT_EQ(0u, ParseOptions({}).options.warnings.strict);

  // The comma at the end of "line-ends," starts another name, which is empty and refused. Areas
  // count from 1, and a range must not run backwards, so 0 and 5-3 fail. "1-99999999" is well
  // formed but too long to be written out number by number, and its message says to leave the
  // areas out instead.
  struct {
    Words words;
    const char* says;
  } const cases[] = {
      {{"--ignore", "no-rows"},
       "--ignore: no warning is named 'no-rows'; the names are line-ends, "},
      {{"--strict=line-ends,"}, "no warning is named ''"},
      {{"--strict=bogus"}, "shifted-sizes, wide-row, no-list"},
      {{"--ignore", "wide-row:"}, "wants area numbers or ranges"},
      {{"--ignore", "wide-row:0"}, "wants area numbers"},
      {{"--ignore", "wide-row:5-3"}, "wants area numbers"},
      {{"--ignore", "wide-row:3,x"}, "wants area numbers"},
      {{"--ignore", "wide-row:1-99999999"}, "leave the areas out"},
      {{"--ignore"}, "--ignore wants a value"},
  };
  for (const auto& c : cases) {
    std::string error = ParseOptions(c.words).error;
    EXPECT_NE(std::string::npos, error.find(c.says))
        << c.words.back() << ": " << error;
  }
}

TEST(Help, ListsEveryOptionInBothForms) {
  std::string help = HelpText();
  // These are searched for as exact text, so the order of the two forms, the comma between them
  // and the name of the value are fixed, while the description behind them is free.
  for (const char* option :
       {"-d, --drive C:=DIR", "-C, --directory DIR", "-b, --batch",
        "-q, --quiet", "--show FILE", "--strict[=NAMES]",
        "--ignore NAME[:AREAS]", "--verbose", "-h, --help", "-V, --version"})
    EXPECT_NE(std::string::npos, help.find(option)) << option;
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    // `end` is the newline itself, so the 79 counts only the bytes before it, which keeps a line
    // within an 80-column screen.
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace irtall::bulletin
