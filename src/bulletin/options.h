// SPDX-License-Identifier: MIT
// The command line, as GNU tools take it: options anywhere until "--", in
// long ("--quiet", "--drive=C:=DIR", "--drive C:=DIR") and short ("-q",
// "-dC:=DIR", "-d C:=DIR", "-qb") forms; the other words form the bulletin
// number.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/findings.h"

namespace irtall::bulletin {

enum class Action { Run, Help, Version, Show, Drives, Check, Audit };

// When --show sends colour: on a terminal only, or always, or never.
enum class ColourChoice { Auto, Always, Never };

struct Options {
  Action action = Action::Run;
  std::vector<std::pair<char, std::string>> drives;  // --drive C:=DIR
  std::string directory;                             // --directory DIR
  std::string dosboxConf;                            // --dosbox-conf FILE
  bool batch = false;                                // --batch
  bool quiet = false;                                // --quiet
  support::WarningRules warnings;  // --ignore NAME:AREAS, --strict[=NAMES]
  bool verbose = false;            // --verbose
  std::string showFile;            // --show FILE
  ColourChoice colour = ColourChoice::Auto;  // --color[=WHEN]
  bool colourGiven = false;                  // --color at all
  int waitSeconds = 60;                      // --wait SECONDS
  int jobs = 0;                   // --jobs N; 0: the processors, at most 8
  bool fixHints = false;          // --fix-hints
  std::string jsonFile;           // --json FILE, "-" for standard output
  std::string htmlFile;           // --html FILE
  std::string metricsFile;        // --metrics FILE
  std::vector<std::string> tail;  // the words of the bulletin number
};

// The options of `arguments` (without the program's name); gives an error
// line instead for an unknown option, a missing or unwanted value, or words
// that do not go with the action. --help and --version end the reading.
struct ParsedOptions {
  Options options;
  std::string error;
};
ParsedOptions ParseOptions(const std::vector<std::string>& arguments);

std::string HelpText();
std::string VersionText();

}  // namespace irtall::bulletin
