// SPDX-License-Identifier: MIT
#include "host/dosbox_config.h"

#include <cstddef>

#include "host/dos_names.h"

namespace irtall::host {

namespace {

constexpr std::size_t kLetters = 26;
constexpr std::size_t kOwnDrive = 'Z' - 'A';

bool IsSpace(char byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& byte : lower)
    if (byte >= 'A' && byte <= 'Z')
      byte = static_cast<char>(byte - 'A' + 'a');
  return lower;
}

// The words of a command as DOSBox splits them: blanks separate, and a word
// that starts with a double quote runs to the next one, without the quotes.
std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (IsSpace(text[at])) {
      ++at;
      continue;
    }
    std::size_t end;
    if (text[at] == '"') {
      end = std::min(text.find('"', at + 1), text.size());
      words.emplace_back(text.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    end = at;
    while (end < text.size() && !IsSpace(text[end]))
      ++end;
    words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// The drive of "c" or "c:", kLetters for anything else.
std::size_t LetterOf(std::string_view word) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':'))
    return kLetters;
  char letter = DosUpper(word[0]);
  if (letter < 'A' || letter > 'Z')
    return kLetters;
  return static_cast<std::size_t>(letter - 'A');
}

std::string DriveName(std::size_t drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// The options of mount and imgmount that take the next word as their value;
// every other word that starts with '-' stands alone.
bool TakesValue(std::string_view option) {
  for (std::string_view known :
       {"-t", "-label", "-size", "-freesize", "-usecd", "-fs", "-ide"})
    if (option == known)
      return true;
  return false;
}

// Commands of DOSBox's shell that show or set something but leave the
// drives and their folders as they are.
bool LeavesDrives(std::string_view command) {
  for (std::string_view known :
       {"rem",    "echo",   "cls",   "set",   "path", "prompt", "keyb",
        "mixer",  "config", "ver",   "pause", "dir",  "type",   "mode",
        "vol",    "date",   "time",  "mem",   "help", "choice", "ls",
        "attrib", "rescan", "intro", "serial"})
    if (command == known)
      return true;
  return false;
}

// The first word of a line: "c:" in "c: # to C".
std::string_view FirstWord(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !IsSpace(line[end]))
    ++end;
  return line.substr(0, end);
}

// The command name of a line as DOSBox cuts it off: "cd..", "cd\bbs" and
// "echo." name cd and echo.
std::string_view CommandName(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !IsSpace(line[end]) && line[end] != '/' &&
         line[end] != '\\' && line[end] != '.' && line[end] != '=')
    ++end;
  return line.substr(0, end);
}

class AutoexecReader {
 public:
  AutoexecReader(std::string_view startFolder, const HomeLookup& home)
      : start_(startFolder), home_(home) {
    setup_.directories.fill("\\");
  }

  EmulatorSetup& setup() { return setup_; }
  bool ended() const { return ended_; }

  void Run(std::string_view line, int number) {
    line_ = number;
    if (line.front() == '@')
      line = Trim(line.substr(1));
    // A label, or a comment that is one.
    if (line.empty() || line.front() == ':')
      return;
    // DOSBox's shell changes drive on "c:" whatever follows it on the line.
    if (std::string_view word = FirstWord(line);
        word.size() == 2 && word[1] == ':' && LetterOf(word) != kLetters)
      return ChangeDrive(LetterOf(word));
    std::string command = Lower(CommandName(line));
    std::string_view rest = Trim(line.substr(command.size()));
    if (command == "mount")
      return Mount(SplitWords(rest), Media::Folder);
    if (command == "imgmount")
      return Mount(SplitWords(rest), Media::Image);
    if (command == "cd" || command == "chdir")
      return ChangeDirectory(rest);
    if (command == "exit") {
      ended_ = true;
      return;
    }
    if (!LeavesDrives(command))
      Note("not understood, ignored: " + std::string(line) +
           " (irtall follows only the mount, drive and cd lines)");
  }

  bool failed() const { return setup_.error.has_value(); }

 private:
  enum class Media { Folder, Image };

  void Note(std::string text) { setup_.notes.push_back({line_, text}); }

  // `given` with "~" or "~user" up to its first '/' put for that home
  // folder, as DOSBox does; none after an error.
  std::optional<std::string> HomeFolder(const std::string& given) {
    if (given.empty() || given.front() != '~')
      return given;
    std::size_t slash = std::min(given.find('/'), given.size());
    std::string user = given.substr(1, slash - 1);
    std::optional<std::string> home = home_(user);
    if (home && !home->empty())
      return *home + given.substr(slash);
    if (user.empty()) {
      setup_.error = EmulatorNote{
          line_, "the folder " + given +
                     " starts with ~, the home folder, but HOME is not set"};
      return std::nullopt;
    }
    // DOSBox too keeps the name as it stands.
    Note("there is no user " + user + " here, so " + given +
         " is taken as a folder of that name");
    return given;
  }

  std::optional<std::string> HostFolder(const std::string& given) {
    std::optional<std::string> home = HomeFolder(given);
    if (!home)
      return std::nullopt;
    std::string folder = *home;
    if (!folder.empty() && folder.front() != '/' && !start_.empty()) {
      std::string base = start_;
      if (base.back() != '/')
        base += '/';
      folder = base + folder;
    }
    return folder;
  }

  void Mount(const std::vector<std::string>& words, Media media) {
    bool unmount = false;
    std::vector<std::string> given;
    for (std::size_t at = 0; at < words.size(); ++at) {
      std::string word = Lower(words[at]);
      if (word.size() < 2 || word.front() != '-') {
        given.push_back(words[at]);
        continue;
      }
      if (word == "-u")
        unmount = true;
      else if (TakesValue(word))
        ++at;
    }
    const char* command = media == Media::Image ? "imgmount" : "mount";
    if (given.empty() && !unmount)
      return;  // a list of the drives
    std::size_t drive = given.empty() ? kLetters : LetterOf(given[0]);
    if (drive == kLetters)
      return Note(std::string(command) + " without a drive letter, ignored");
    std::optional<EmulatorMount>& mount = setup_.drives[drive];
    if (unmount) {
      if (!mount)
        return Note(DriveName(drive) +
                    " is not mounted; the line changes "
                    "nothing");
      mount.reset();
      return;
    }
    if (drive == kOwnDrive)
      return Note("Z: is DOSBox's own drive; the line changes nothing");
    // A later mount of a letter takes it over, so that a line appended to
    // the file corrects a drive. DOSBox itself keeps the first one; the
    // notice says so, as the two then see different folders.
    if (mount)
      Note(DriveName(drive) + " was mounted on line " +
           std::to_string(mount->line) +
           "; this later line takes it over (DOSBox itself keeps the first "
           "mount: put mount -u " +
           DriveName(drive).substr(0, 1) + " before this line)");
    if (media == Media::Image) {
      mount = EmulatorMount{.line = line_, .image = true};
      return Note("imgmount " + DriveName(drive) +
                  " mounts a disk image, which irtall cannot read; the areas "
                  "on " +
                  DriveName(drive) + " get no row");
    }
    if (given.size() < 2)
      return Note("mount " + DriveName(drive) + " names no folder, ignored");
    std::optional<std::string> folder = HostFolder(given[1]);
    if (!folder)
      return;
    mount = EmulatorMount{.folder = std::move(*folder), .line = line_};
    if (given.size() > 2) {
      std::string extra;
      for (std::size_t at = 2; at < given.size(); ++at)
        extra += (at > 2 ? " " : "") + given[at];
      Note("words after the folder ignored: " + extra +
           " (a folder with blanks goes in double quotes)");
    }
  }

  bool Mounted(std::size_t drive) const {
    return drive == kOwnDrive || setup_.drives[drive].has_value();
  }

  void ChangeDrive(std::size_t drive) {
    if (!Mounted(drive))
      return Note(DriveName(drive) +
                  " is not mounted there; the line changes nothing");
    current_ = drive;
    setup_.currentDrive = static_cast<char>('A' + drive);
    setup_.currentDriveLine = line_;
  }

  void ChangeDirectory(std::string_view argument) {
    if (argument.size() >= 2 && argument.front() == '"' &&
        argument.back() == '"')
      argument = argument.substr(1, argument.size() - 2);
    std::size_t drive = current_;
    if (argument.size() >= 2 && argument[1] == ':') {
      drive = LetterOf(argument.substr(0, 2));
      argument.remove_prefix(2);
    }
    // Without a folder, cd only shows where it is.
    if (argument.empty())
      return;
    if (drive == kLetters || !Mounted(drive) || drive == kOwnDrive)
      return Note("cd on a drive that is not mounted, ignored");
    std::vector<std::string> components;
    if (IsDosSeparator(argument.front()))
      argument.remove_prefix(1);
    else
      AddDosComponents(setup_.directories[drive].substr(1), components,
                       Wildcards::Refused);
    if (!argument.empty() &&
        !AddDosComponents(argument, components, Wildcards::Refused))
      return Note("cd to a folder that is no DOS name, ignored: " +
                  std::string(argument));
    std::string directory;
    for (const std::string& component : components)
      directory += "\\" + component;
    setup_.directories[drive] = directory.empty() ? "\\" : directory;
  }

  EmulatorSetup setup_;
  std::string start_;
  const HomeLookup& home_;
  std::size_t current_ = kOwnDrive;
  int line_ = 0;
  bool ended_ = false;
};

}  // namespace

EmulatorSetup ReadDosboxSetup(std::string_view text,
                              std::string_view startFolder,
                              const HomeLookup& home) {
  AutoexecReader reader(startFolder, home);
  bool inAutoexec = false;
  int number = 0;
  while (!text.empty() && !reader.ended() && !reader.failed()) {
    std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    // As DOSBox reads it, a comment line is one in every section.
    if (line.empty() || line.front() == '#' || line.front() == '%')
      continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      if (close == std::string_view::npos)
        continue;
      inAutoexec = Lower(line.substr(1, close - 1)) == "autoexec";
      if (inAutoexec)
        reader.setup().hasAutoexec = true;
      continue;
    }
    if (inAutoexec)
      reader.Run(line, number);
  }
  return std::move(reader.setup());
}

}  // namespace irtall::host
