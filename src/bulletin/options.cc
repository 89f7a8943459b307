// SPDX-License-Identifier: MIT
#include "bulletin/options.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace irtall::bulletin {

namespace {

// An operand value is the next word that is no option: options may stand
// between the option and it ("--show --color=always FILE").
enum class Value { None, Required, Optional, Operand };

// One option: its names, whether it takes a value, its lines in --help, and
// what it does to the options. `take` gets the value (nullptr when none was
// given) and gives an error line, or "".
struct OptionRule {
  std::string_view name;       // the long form, without "--"
  char letter;                 // the short form, or 0
  Value value;                 // an optional value comes only as --name=V
  std::string_view valueName;  // as --help shows it: "DIR"
  std::string_view help;       // "\n" starts another line of it
  // A plain function pointer, so the lambdas of kRules may capture nothing and work through
  // `options` alone. For Required and Operand the reader passes a value that is not null, and
  // those rules use it untested; a rule with an Optional value must test for null. The value may
  // still be an empty text, as from "--directory=". The pointer holds during the call only, so a
  // rule copies what it keeps.
  std::string (*take)(Options& options, const std::string* value);
};

// "C:=DIR" or "C=DIR": a drive letter and its host folder.
bool ParseDrive(std::string_view text, std::pair<char, std::string>& drive) {
  // Three bytes are the shortest good form, "C=D", and the test also makes text[1] and text[2]
  // safe to read below.
  if (text.size() < 3)
    return false;
  char letter = text[0];
  if (letter >= 'a' && letter <= 'z')
    letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z')
    return false;
  // The index of the '=': "c:=/srv/bbs" has it at 2 and gives C with "/srv/bbs", "C=/srv" has it
  // at 1. A '=' that ends the text, as in "C:=", names no folder and is refused.
  std::size_t value = text[1] == ':' ? 2 : 1;
  if (text[value] != '=' || value + 1 == text.size())
    return false;
  drive = {letter, std::string(text.substr(value + 1))};
  return true;
}

// Both the test of --jobs and its error line use this number, but the help text of --jobs spells
// out "1-256" by hand and must be changed along with it.
constexpr int kMostJobs = 256;

// A whole number of seconds, 0 to a day's worth a thousand times over.
bool ParseSeconds(std::string_view text, int& seconds) {
  constexpr int kMostSeconds = 86400000;
  // Nine digits reach 999999999 at most, which fits an int, so the sum below cannot overflow
  // before it is compared with the limit. Leading zeros count among the nine, and a sign or a
  // blank fails as a byte that is no digit.
  if (text.empty() || text.size() > 9)
    return false;
  int value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9')
      return false;
    value = value * 10 + (digit - '0');
  }
  if (value > kMostSeconds)
    return false;
  // Set on success alone: after a failure the caller's number is as it was.
  seconds = value;
  return true;
}

// The options, in the order --help lists them. A new option is one more
// line here and its field in Options.
const OptionRule kRules[] = {
    {"drive", 'd', Value::Required, "C:=DIR",
     "map DOS drive C: to the host folder DIR (repeatable;\n"
     "the same as IRTALL_DRIVE_C=DIR)",
     [](Options& options, const std::string* value) -> std::string {
       std::pair<char, std::string> drive;
       if (!ParseDrive(*value, drive))
         return "--drive wants a drive letter and a folder, as in "
                "--drive C:=/srv/bbs, not '" +
                *value + "'";
       // Each --drive adds a pair in the order given; a repeated letter is not looked for here.
       options.drives.push_back(std::move(drive));
       return "";
     }},
    {"directory", 'C', Value::Required, "DIR", "run as if started in DIR",
     [](Options& options, const std::string* value) -> std::string {
       options.directory = *value;
       return "";
     }},
    {"dosbox-conf", 0, Value::Required, "FILE",
     "take the drives, and the folder the board starts in,\n"
     "from the [autoexec] of the DOSBox configuration FILE\n"
     "(the same as IRTALL_DOSBOX_CONF=FILE)",
     [](Options& options, const std::string* value) -> std::string {
       options.dosboxConf = *value;
       return "";
     }},
    {"batch", 'b', Value::None, "",
     "never wait for a key after a failure report",
     [](Options& options, const std::string*) -> std::string {
       options.batch = true;
       return "";
     }},
    {"quiet", 'q', Value::None, "",
     "print nothing after a good run (failures still show)",
     [](Options& options, const std::string*) -> std::string {
       options.quiet = true;
       return "";
     }},
    {"strict", 0, Value::Optional, "NAMES",
     "treat every warning, or those named (as in\n"
     "--strict=line-ends,shifted-sizes), as a failure:\n"
     "write nothing and exit with status 3",
     [](Options& options, const std::string* value) -> std::string {
       // --strict alone covers all warnings. Named ones are added to what is there, so
       // --strict=line-ends --strict=shifted-sizes covers both, and a list that fails to parse
       // changes nothing.
       if (value == nullptr) {
         options.warnings.strict = support::kAllWarnings;
         return "";
       }
       support::WarningSet named = 0;
       std::string problem = support::ParseWarningList(*value, named);
       if (!problem.empty())
         return "--strict: " + problem;
       options.warnings.strict |= named;
       return "";
     }},
    {"ignore", 0, Value::Required, "NAME[:AREAS]",
     "silence the warning NAME, for the areas AREAS (as in\n"
     "no-row:6 or wide-row:3,10-12) or all (repeatable;\n"
     "the same as IRTALL_IGNORE=NAME[:AREAS]...)",
     [](Options& options, const std::string* value) -> std::string {
       support::WarningSilence silence;
       std::string problem = support::ParseWarningSilence(*value, silence);
       if (!problem.empty())
         return "--ignore: " + problem;
       // Kept in the order given; the run puts the silences of IRTALL_IGNORE before these.
       options.warnings.silences.push_back(std::move(silence));
       return "";
     }},
    {"verbose", 0, Value::None, "",
     "also print the notices: DOSBox lines not followed",
     [](Options& options, const std::string*) -> std::string {
       options.verbose = true;
       return "";
     }},
    {"check", 0, Value::None, "",
     "read the board as a run would, write nothing, and\n"
     "print the rows, the warnings and the failure",
     [](Options& options, const std::string*) -> std::string {
       // --check, --audit and --drives each set the one action field, so the last of them given
       // decides.
       options.action = Action::Check;
       return "";
     }},
    {"audit", 0, Value::None, "",
     "compare every area's file list with the files in its\n"
     "folder, write nothing, and print what differs",
     [](Options& options, const std::string*) -> std::string {
       options.action = Action::Audit;
       return "";
     }},
    {"fix-hints", 0, Value::None, "",
     "--audit: also print the lines to add to each list and\n"
     "the line numbers to remove (no list is changed)",
     [](Options& options, const std::string*) -> std::string {
       options.fixHints = true;
       return "";
     }},
    {"wait", 0, Value::Required, "SECONDS",
     "wait up to SECONDS (default 60; 0: not at all) while\n"
     "another run writes the same DISPLAY folder",
     [](Options& options, const std::string* value) -> std::string {
       int seconds = 0;
       if (!ParseSeconds(*value, seconds))
         return "--wait wants a whole number of seconds, not '" + *value + "'";
       options.waitSeconds = seconds;
       return "";
     }},
    {"jobs", 'j', Value::Required, "N",
     "tally the areas on N threads, 1-256 (default: one for\n"
     "each processor, at most 8; 1: all on one)",
     [](Options& options, const std::string* value) -> std::string {
       // ParseSeconds serves as the reader of whole numbers here; the limits of this option, which
       // leave out 0, are tested after it.
       int jobs = 0;
       if (!ParseSeconds(*value, jobs) || jobs < 1 || jobs > kMostJobs)
         return "--jobs wants a number of threads from 1 to " +
                std::to_string(kMostJobs) + ", not '" + *value + "'";
       options.jobs = jobs;
       return "";
     }},
    {"json", 0, Value::Required, "FILE",
     "also write the tally as JSON to FILE (-: standard\n"
     "output, in place of the console's text; with --audit,\n"
     "- only: the audit's report as JSON)",
     [](Options& options, const std::string* value) -> std::string {
       // The name is stored as it stands. Whether "-" or a file fits depends on the action, which
       // may come in a later word, so SideOutputError judges it after the reading.
       options.jsonFile = *value;
       return "";
     }},
    {"html", 0, Value::Required, "FILE",
     "also write a web page of the colour bulletin to FILE",
     [](Options& options, const std::string* value) -> std::string {
       options.htmlFile = *value;
       return "";
     }},
    {"metrics", 0, Value::Required, "FILE",
     "also write the tally as Prometheus metrics to FILE",
     [](Options& options, const std::string* value) -> std::string {
       options.metricsFile = *value;
       return "";
     }},
    {"show", 0, Value::Operand, "FILE",
     "show a bulletin as a caller of the board sees it",
     [](Options& options, const std::string* value) -> std::string {
       // A second file would silently replace the first, so it is refused here; a second word
       // without the option is caught in ParseOptions.
       if (options.action == Action::Show)
         return "--show shows one file";
       options.action = Action::Show;
       options.showFile = *value;
       return "";
     }},
    {"color", 0, Value::Optional, "WHEN",
     "--show colour: auto (on a terminal, the default),\n"
     "always (also --color alone) or never",
     [](Options& options, const std::string* value) -> std::string {
       std::string_view when =
           value != nullptr ? std::string_view(*value) : "always";
       if (when == "auto")
         options.colour = ColourChoice::Auto;
       else if (when == "always")
         options.colour = ColourChoice::Always;
       else if (when == "never")
         options.colour = ColourChoice::Never;
       else
         return "--color wants auto, always or never, not '" +
                std::string(when) + "'";
       // Tells a --color=auto that was given from the default of the same value, so that
       // ParseOptions can refuse --color where nothing is shown.
       options.colourGiven = true;
       return "";
     }},
    {"drives", 0, Value::None, "",
     "show the drives, the current directory and where\n"
     "each area's file list is found, and exit",
     [](Options& options, const std::string*) -> std::string {
       options.action = Action::Drives;
       return "";
     }},
    {"help", 'h', Value::None, "", "show this help and exit",
     [](Options& options, const std::string*) -> std::string {
       // This action, like Version, ends the reading: "--help --nonsense" prints the help, while
       // "--nonsense --help" stops at the unknown option.
       options.action = Action::Help;
       return "";
     }},
    {"version", 'V', Value::None, "", "show the version and exit",
     [](Options& options, const std::string*) -> std::string {
       options.action = Action::Version;
       return "";
     }},
};

// Names match whole, with no abbreviations: "--dir" is not --directory. The result points into the
// static table, or is null when no rule has the name.
const OptionRule* FindLong(std::string_view name) {
  for (const OptionRule& rule : kRules)
    if (rule.name == name)
      return &rule;
  return nullptr;
}

const OptionRule* FindShort(char letter) {
  for (const OptionRule& rule : kRules)
    if (rule.letter != 0 && rule.letter == letter)
      return &rule;
  return nullptr;
}

// `option` is the part that was not known, `word` the whole argument, repeated in the advice: "-5"
// gives "unknown option -5 (... 'irtall -- -5')".
std::string Unknown(std::string_view option, std::string_view word) {
  return "unknown option " + std::string(option) +
         " (a bulletin number that starts with '-' goes after '--', as in "
         "'irtall -- " +
         std::string(word) + "')";
}

// Reads the options and the other words of `arguments` into `parsed`; stops
// at the first error, and after --help or --version.
class Reader {
 public:
  // Keeps references, so both objects must outlive the reader. Its methods report through
  // `parsed_`: a text in `error` stops ReadAll, and so does the action Help or Version.
  Reader(const std::vector<std::string>& arguments, ParsedOptions& parsed)
      : arguments_(arguments), parsed_(parsed) {}

  void ReadAll() {
    bool endOfOptions = false;
    while (next_ < arguments_.size() && parsed_.error.empty() && !Ended()) {
      const std::string& word = arguments_[next_++];
      // An empty word and a lone "-" are too short to be options and count as plain words. After
      // "--" every word is plain, yet it can still be the value an option awaits: "--show --
      // -odd.ans" shows the file -odd.ans.
      if (endOfOptions || word.size() < 2 || word[0] != '-')
        TakeWord(word);
      else if (word == "--")
        endOfOptions = true;
      else if (word[1] == '-')
        ReadLong(word);
      else
        ReadShort(word);
    }
    // The words ran out before an operand came. An earlier error keeps its place, and "--show
    // --help" gives the help without complaint.
    if (awaiting_ != nullptr && parsed_.error.empty() && !Ended())
      parsed_.error =
          "option --" + std::string(awaiting_->name) + " wants a value";
  }

 private:
  // A word that is no option: the value an option awaits, else a word of
  // the bulletin number.
  void TakeWord(const std::string& word) {
    if (awaiting_ == nullptr) {
      // The words stay apart and in order; joining them into a bulletin number is not done here.
      parsed_.options.tail.push_back(word);
      return;
    }
    // The exchange clears `awaiting_` before the rule runs, so one word is taken and the next goes
    // to the tail: "--show A B" leaves B there, which ParseOptions refuses.
    parsed_.error =
        std::exchange(awaiting_, nullptr)->take(parsed_.options, &word);
  }

  // Whether `rule` now awaits the next word that is no option.
  bool Awaits(const OptionRule* rule) {
    // Rules of the other kinds are left to the caller, which finds their value itself or does
    // without.
    if (rule->value != Value::Operand)
      return false;
    // Another operand option is still without its word. The error is set and the method still
    // returns true, which makes the caller return at once and leaves the error standing.
    if (awaiting_ != nullptr)
      parsed_.error =
          "option --" + std::string(awaiting_->name) + " wants a value";
    awaiting_ = rule;
    return true;
  }

  bool Ended() const {
    Action action = parsed_.options.action;
    return action == Action::Help || action == Action::Version;
  }

  void ReadLong(std::string_view word) {
    std::size_t equals = word.find('=');
    // Without a '=', `equals` is npos and the huge count is cut to the end of the word.
    // "--color=never" has it at 7, so five characters from 2 on give "color".
    std::string_view name = word.substr(2, equals - 2);
    const OptionRule* rule = FindLong(name);
    if (rule == nullptr) {
      parsed_.error = Unknown(word.substr(0, equals), word);
      return;
    }
    // Declared out here because `given` may point to it until the rule has run.
    std::string value;
    const std::string* given = nullptr;
    if (equals != std::string_view::npos) {
      if (rule->value == Value::None) {
        parsed_.error = "option --" + std::string(name) + " takes no value";
        return;
      }
      // All after the first '=' is the value, later ones included: "--drive=C:=/srv/bbs" gives
      // "C:=/srv/bbs".
      value = word.substr(equals + 1);
      given = &value;
    } else if (Awaits(rule)) {
      return;
    } else if (rule->value == Value::Required) {
      // A required value is the next word whatever it looks like, so "--directory --check" names a
      // folder "--check". An optional value never comes this way: in "--strict 5" the rule gets
      // null and 5 goes to the bulletin number.
      given = NextWord("--" + std::string(name));
      if (given == nullptr)
        return;
    }
    parsed_.error = rule->take(parsed_.options, given);
  }

  // One word of short options: "-qb", "-C DIR", "-CDIR".
  void ReadShort(std::string_view word) {
    // Letters without a value may run together, and one that takes a value ends the word:
    // "-qbCDIR" sets quiet and batch, then takes "DIR". For "-C DIR" the rest is empty and the
    // next word is used.
    for (std::size_t at = 1; at < word.size(); ++at) {
      const OptionRule* rule = FindShort(word[at]);
      if (rule == nullptr) {
        parsed_.error = Unknown(std::string("-") + word[at], word);
        return;
      }
      std::string value(word.substr(at + 1));
      const std::string* given = nullptr;
      if (rule->value != Value::None && !value.empty())
        given = &value;
      else if (Awaits(rule))
        return;
      else if (rule->value == Value::Required &&
               (given = NextWord(std::string("-") + word[at])) == nullptr)
        return;
      parsed_.error = rule->take(parsed_.options, given);
      // An option with a value has used up the rest of the word, so reading on would take the
      // value's letters for options. The word is also left after an error or -h.
      if (rule->value != Value::None || !parsed_.error.empty() || Ended())
        return;
    }
  }

  // The next word, as the value of `option`.
  const std::string* NextWord(const std::string& option) {
    // `option` is the name with its dashes, for the error line alone. Moving `next_` on keeps
    // ReadAll from reading the value again as a word of its own, and the pointer stays good
    // because the arguments do not change.
    if (next_ == arguments_.size()) {
      parsed_.error = "option " + option + " wants a value";
      return nullptr;
    }
    return &arguments_[next_++];
  }

  const std::vector<std::string>& arguments_;
  ParsedOptions& parsed_;
  // The first word not yet read; ReadAll and NextWord both move it on.
  std::size_t next_ = 0;
  // Set by Awaits, cleared by TakeWord when the word arrives; null while no option waits for one.
  const OptionRule* awaiting_ = nullptr;
};

// The files besides the bulletins go with a run; a check writes the JSON
// alone.
std::string SideOutputError(const Options& options) {
  bool run = options.action == Action::Run;
  bool check = options.action == Action::Check;
  // Tested before the general rule on --json, so that an audit with a file name gets the line that
  // tells of "-".
  if (options.action == Action::Audit && !options.jsonFile.empty() &&
      options.jsonFile != "-")
    return "--audit writes nothing: --json - gives its report as JSON on "
           "the standard output";
  if (!options.jsonFile.empty() && !run && !check &&
      options.action != Action::Audit)
    return "--json goes with a run, --check or --audit";
  // A check is refused here too, though it may write JSON. With both files given, the line names
  // --html.
  if (!run && (!options.htmlFile.empty() || !options.metricsFile.empty()))
    return std::string(options.htmlFile.empty() ? "--metrics" : "--html") +
           " goes with a run, which writes bulletins";
  for (const std::string* file : {&options.htmlFile, &options.metricsFile})
    if (*file == "-")
      return "only --json writes to the standard output (-)";
  return "";
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  // Options may come in any order, so rules that tie one to another wait until all words are read:
  // "--fix-hints --audit" is as good as the reverse. Each test below first looks for an earlier
  // error, and thus the first one found is reported.
  Reader(arguments, parsed).ReadAll();
  Options& options = parsed.options;
  if (parsed.error.empty() && options.action == Action::Show &&
      !options.tail.empty())
    parsed.error = "--show shows one file, not also '" + options.tail[0] + "'";
  if (parsed.error.empty() && options.action != Action::Audit &&
      options.fixHints)
    parsed.error = "--fix-hints goes with --audit";
  // --help and --version answer even beside a --color that has nothing to colour.
  bool answers =
      options.action == Action::Help || options.action == Action::Version;
  if (parsed.error.empty() && options.colourGiven &&
      options.action != Action::Show && !answers)
    parsed.error = "--color goes with --show FILE only";
  if (parsed.error.empty())
    parsed.error = SideOutputError(options);
  return parsed;
}

std::string VersionText() {
  // IRTALL_VERSION must be a string literal, since it is joined to its neighbours at compile time.
  return "irtall " IRTALL_VERSION
         "\n"
         "Copyright (C) 2026 the irtall authors\n"
         "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

// The warnings' names and meanings, a line each, for --help.
std::string WarningList() {
  std::string list;
  // The numbers are cast straight to warnings, so the enumeration must run from 0 without gaps.
  for (int kind = 0; kind < support::kWarningKinds; ++kind) {
    auto warning = static_cast<support::Warning>(kind);
    std::string line = "  " + std::string(support::WarningName(warning));
    // Pads the name to the column of the meanings, 18 with the two leading blanks. A name of more
    // than 16 characters would be cut, and one of exactly 16 would touch its meaning.
    line.resize(18, ' ');
    list += line + std::string(support::WarningMeaning(warning)) + "\n";
  }
  return list;
}

std::string HelpText() {
  std::string help = R"(Usage: irtall [OPTION]... [BULLETIN-NUMBER]
Write the file-area statistics bulletins of a DOS-era bulletin board.

Run in the board's folder (the one holding AREAS and DISPLAY). For every area
of AREAS\FAREA1.BBS, irtall counts the entries of the area's FILES.BBS and adds
up their sizes, then writes DISPLAY\BULL<n>.ANS (ANSI colour) and
DISPLAY\BULL<n>.ASC (plain), code page 437 with CR LF. <n> is the bulletin
number, 0 when none is given. A bulletin is replaced whole or not at all.

Options may stand before or after the bulletin number; every word after "--"
is part of the number (irtall -- -5 writes BULL-5).
)";
  constexpr std::size_t kHelpColumn = 24;
  for (const OptionRule& rule : kRules) {
    // Both forms are six characters wide, so the long names line up whether or not there is a
    // letter.
    std::string line = rule.letter != 0
                           ? std::string("  -") + rule.letter + ", "
                           : std::string("      ");
    line.append("--").append(rule.name);
    if (rule.value == Value::Required || rule.value == Value::Operand)
      line.append(" ").append(rule.valueName);
    else if (rule.value == Value::Optional)
      line.append("[=").append(rule.valueName).append("]");
    // The text starts in its column, or on the next line when the names
    // reach it.
    if (line.size() + 2 > kHelpColumn) {
      // At least two blanks must part names and text. "  -C, --directory DIR" has 21 characters
      // and keeps its text beside it; "      --dosbox-conf FILE" has 24 and gets a line of its
      // own.
      help += line + "\n";
      line.clear();
    }
    std::string_view text = rule.help;
    while (!text.empty()) {
      // The last line of a text has no "\n"; find then gives npos, and the text's size takes its
      // place.
      std::size_t end = std::min(text.find('\n'), text.size());
      // Pads the names on the first pass and makes 24 blanks on later ones, where `line` is empty.
      line.resize(kHelpColumn, ' ');
      help += line + std::string(text.substr(0, end)) + "\n";
      line.clear();
      // Skips the line and its "\n". At the last line end + 1 lies past the text, which
      // remove_prefix must not be given, hence the minimum.
      text.remove_prefix(std::min(end + 1, text.size()));
    }
  }
  help += R"(      --                end of the options

Drives: without any mapping, C: is the folder irtall runs in. With
IRTALL_DRIVE_<letter>=DIR (or --drive), the mapped drive whose folder holds
the working folder is the current drive. Names are found without regard to
case; unmapped drives do not exist. A DOSBox configuration (--dosbox-conf)
maps the drives its [autoexec] mounts, and its drive and cd lines set the
current drive and directory; --drive and IRTALL_DRIVE_<letter> override
single drives, --directory the current drive and directory.

Environment: IRTALL_DRIVE_A .. IRTALL_DRIVE_Z, IRTALL_DOSBOX_CONF (as
--dosbox-conf), IRTALL_BATCH (not empty: as --batch), IRTALL_IGNORE (words as
--ignore takes them), SOURCE_DATE_EPOCH (the bulletins' date and time, a whole
number of seconds since 1970-01-01 UTC), TZ, NO_COLOR (not empty: no colour on
the terminal).

Warnings and, after a failure report, where it happened go to standard error
as "irtall: ...", each warning as "irtall: warning [NAME]: ...". The names:
)";
  help += WarningList();
  // The no-row line is no warning of its own but a name for a group, so it is written by hand
  // here, in the column WarningList uses.
  help += R"(  no-row          all six warnings of an area without a row

Exit status: 0 bulletins written; 1 no AREAS\FAREA1.BBS, or --help,
--version or --show could not write; 2 bad command line, environment or
drive set-up; 3 warnings that --strict covers (nothing written) or, with
--check, any warning not silenced, or findings of --audit; 4 another run
held the DISPLAY folder longer than --wait; otherwise the failure number of
the report shown (for example 62 Input past end of file, 76 Path not
found); 128 + n after signal n.
)";
  return help;
}

}  // namespace irtall::bulletin
