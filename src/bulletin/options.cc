// SPDX-License-Identifier: MIT
#include "bulletin/options.h"

#include <string_view>

namespace irtall::bulletin {

namespace {

bool StartsWithDashes(std::string_view word) {
  return word.size() >= 2 && word[0] == '-' && word[1] == '-';
}

// "C:=DIR" or "C=DIR": a drive letter and its host folder.
bool ParseDrive(std::string_view text, std::pair<char, std::string>& drive) {
  if (text.size() < 3)
    return false;
  char letter = text[0];
  if (letter >= 'a' && letter <= 'z')
    letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z')
    return false;
  std::size_t value = text[1] == ':' ? 2 : 1;
  if (text[value] != '=' || value + 1 == text.size())
    return false;
  drive = {letter, std::string(text.substr(value + 1))};
  return true;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  Options& options = parsed.options;
  std::size_t next = 0;
  // Takes the value of an option: "--name=value" or "--name value".
  auto value = [&](std::string_view word, std::string_view name,
                   std::string& out) {
    if (word.size() > name.size() && word[name.size()] == '=') {
      out = std::string(word.substr(name.size() + 1));
      return true;
    }
    if (word.size() != name.size() || next == arguments.size())
      return false;
    out = arguments[next++];
    return true;
  };
  while (next < arguments.size() && StartsWithDashes(arguments[next])) {
    std::string_view word = arguments[next++];
    std::string text;
    if (word == "--") {
      break;
    } else if (word == "--help") {
      options.action = Action::Help;
    } else if (word == "--version") {
      options.action = Action::Version;
    } else if (word == "--batch") {
      options.batch = true;
    } else if (word == "--quiet") {
      options.quiet = true;
    } else if (word.starts_with("--drive") && value(word, "--drive", text)) {
      std::pair<char, std::string> drive;
      if (!ParseDrive(text, drive)) {
        parsed.error =
            "--drive wants a drive letter and a folder, as in "
            "--drive C:=/srv/bbs, not '" +
            text + "'";
        return parsed;
      }
      options.drives.push_back(std::move(drive));
    } else if (word.starts_with("--directory") &&
               value(word, "--directory", options.directory)) {
    } else if (word.starts_with("--show") &&
               value(word, "--show", options.showFile)) {
      options.action = Action::Show;
    } else {
      bool known =
          word == "--drive" || word == "--directory" || word == "--show";
      parsed.error = known ? "option " + std::string(word) + " wants a value"
                           : "unknown option " + std::string(word);
      return parsed;
    }
  }
  options.tail.assign(arguments.begin() + static_cast<long>(next),
                      arguments.end());
  return parsed;
}

std::string VersionText() {
  return "irtall " IRTALL_VERSION "\n";
}

std::string HelpText() {
  return R"(Usage: irtall [OPTION]... [BULLETIN-NUMBER]
Write the file-area statistics bulletins of a DOS-era bulletin board.

Run in the board's folder (the one holding AREAS and DISPLAY). For every area
of AREAS\FAREA1.BBS, irtall counts the entries of the area's FILES.BBS and adds
up their sizes, then writes DISPLAY\BULL<n>.ANS (ANSI colour) and
DISPLAY\BULL<n>.ASC (plain), code page 437 with CR LF. <n> is the bulletin
number, 0 when none is given. A bulletin is replaced whole or not at all.

Options are read only while the words start with "--":
  --drive C:=DIR     map DOS drive C: to the host folder DIR (repeatable;
                     the same as IRTALL_DRIVE_C=DIR)
  --directory DIR    run as if started in DIR
  --batch            never wait for a key after a failure report
  --quiet            print nothing after a good run; failures are still shown
  --show FILE        show a bulletin as a caller of the board sees it
  --help             show this help
  --version          show the version
  --                 end of the options

Drives: without any mapping, C: is the folder irtall runs in. With
IRTALL_DRIVE_<letter>=DIR (or --drive), the mapped drive whose folder holds
the working folder is the current drive. Names are found without regard to
case; unmapped drives do not exist.

Environment: IRTALL_DRIVE_A .. IRTALL_DRIVE_Z, IRTALL_BATCH (not empty: as
--batch), SOURCE_DATE_EPOCH (the bulletins' date and time, in seconds since
1970), TZ, NO_COLOR (not empty: no colour on the terminal).

Exit status: 0 bulletins written; 1 no AREAS\FAREA1.BBS; 2 bad command line or
drive set-up; otherwise the failure number of the report shown (for example
62 Input past end of file, 76 Path not found); 128 + n after signal n.
)";
}

}  // namespace irtall::bulletin
