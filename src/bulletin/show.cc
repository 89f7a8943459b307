// SPDX-License-Identifier: MIT
#include "bulletin/show.h"

#include <cstdlib>
#include <string_view>

#include "host/terminal.h"
#include "support/code_page.h"

namespace irtall::bulletin {

namespace {

constexpr std::string_view kClearScreen = "@CLS@";
constexpr char kEscape = '\x1b';

// The length of an SGR sequence (ESC [ digits and semicolons m) at the start
// of `text`, or 0.
std::size_t SgrLength(std::string_view text) {
  if (text.size() < 3 || text[0] != kEscape || text[1] != '[')
    return 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    char byte = text[i];
    if (byte == 'm')
      return i + 1;
    if ((byte < '0' || byte > '9') && byte != ';')
      return 0;
  }
  return 0;
}

std::size_t LineEndLength(std::string_view text) {
  if (text.starts_with("\r\n"))
    return 2;
  return !text.empty() && (text[0] == '\r' || text[0] == '\n') ? 1 : 0;
}

}  // namespace

int ShowBulletin(const std::string& path) {
  host::HostFileContent file = host::ReadHostFile(path);
  if (!file.ok) {
    host::WriteStandardError("irtall: cannot show " + path + ": " + file.bytes +
                             "\n");
    return 2;
  }
  const host::TerminalFacts facts = host::ReadTerminalFacts();
  const bool terminal = facts.outputIsTerminal;
  const support::Charset charset = !terminal || facts.utf8
                                       ? support::Charset::Utf8
                                       : support::Charset::Ascii;
  const char* noColour = std::getenv("NO_COLOR");
  const bool colour =
      terminal ? facts.colour : noColour == nullptr || *noColour == '\0';
  std::string shown;
  bool coloured = false;
  std::string_view text = file.bytes;
  while (!text.empty()) {
    if (text.starts_with(kClearScreen)) {
      // The board clears the caller's screen; its line end goes with it.
      if (terminal)
        shown += "\x1b[H\x1b[2J";
      text.remove_prefix(kClearScreen.size());
      text.remove_prefix(LineEndLength(text));
    } else if (std::size_t sgr = SgrLength(text)) {
      if (colour)
        shown.append(text.substr(0, sgr));
      coloured = colour;
      text.remove_prefix(sgr);
    } else if (std::size_t end = LineEndLength(text)) {
      shown += terminal ? "\r\n" : "\n";
      text.remove_prefix(end);
    } else {
      // Anything else, ESC included, is shown and never acted upon.
      support::AppendShownByte(shown, text[0], charset);
      text.remove_prefix(1);
    }
  }
  if (coloured)
    shown += "\x1b[0m";
  host::WriteStandardOutput(shown);
  return 0;
}

}  // namespace irtall::bulletin
