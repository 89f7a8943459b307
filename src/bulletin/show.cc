// SPDX-License-Identifier: MIT
#include "bulletin/show.h"

#include <array>
#include <optional>
#include <string_view>

#include "host/terminal.h"
#include "support/code_page.h"
#include "support/shown_text.h"

namespace irtall::bulletin {

namespace {

constexpr std::string_view kClearScreen = "@CLS@";
constexpr char kEscape = '\x1b';
constexpr std::size_t kBlockSize = 65536;
// A longer SGR sequence is shown, not acted upon.
constexpr std::size_t kLongestSgr = 64;
// The length of a token that the bytes at hand cannot decide yet.
constexpr std::size_t kUndecided = static_cast<std::size_t>(-1);

// Colour and intensity: reset, bold, blink, reverse, their ends, the
// foreground and background colours, bright ones included.
bool ShowableSgrCode(int code) {
  return code == 0 || code == 1 || code == 5 || code == 7 ||
         (code >= 22 && code <= 27) || (code >= 30 && code <= 37) ||
         code == 39 || (code >= 40 && code <= 47) || code == 49 ||
         (code >= 90 && code <= 97) || (code >= 100 && code <= 107);
}

// Whether every code of the SGR sequence `sequence` (ESC [ ... m) is one
// that may act on the terminal; an empty code is 0.
bool ShowableSgr(std::string_view sequence) {
  std::string_view codes = sequence.substr(2, sequence.size() - 3);
  for (;;) {
    std::size_t end = std::min(codes.find(';'), codes.size());
    int code = 0;
    for (char digit : codes.substr(0, end))
      code = std::min(code * 10 + (digit - '0'), 1000);
    if (!ShowableSgrCode(code))
      return false;
    if (end == codes.size())
      return true;
    codes.remove_prefix(end + 1);
  }
}

// The length of an SGR sequence (ESC [ digits and semicolons m) at the start
// of `text`, 0 when there is none, kUndecided when `text` ends inside one.
std::size_t SgrLength(std::string_view text) {
  if (text.size() < 2)
    return kUndecided;
  if (text[1] != '[')
    return 0;
  for (std::size_t i = 2; i < text.size() && i < kLongestSgr; ++i) {
    char byte = text[i];
    if (byte == 'm')
      return i + 1;
    if ((byte < '0' || byte > '9') && byte != ';')
      return 0;
  }
  return text.size() < kLongestSgr ? kUndecided : 0;
}

// The length of a line end (CR LF, CR, LF) at the start of `text`, 0 for
// none; kUndecided for a CR that ends the bytes at hand.
std::size_t LineEndLength(std::string_view text, bool atEnd) {
  if (text.starts_with("\r\n"))
    return 2;
  if (text == "\r" && !atEnd)
    return kUndecided;
  return !text.empty() && (text[0] == '\r' || text[0] == '\n') ? 1 : 0;
}

// The length of a whole "@CLS@" line with its line end at the start of
// `text`, 0 when it is none.
std::size_t ClearLineLength(std::string_view text, bool atEnd) {
  std::size_t compared = std::min(text.size(), kClearScreen.size());
  if (text.substr(0, compared) != kClearScreen.substr(0, compared))
    return 0;
  if (compared < kClearScreen.size())
    return atEnd ? 0 : kUndecided;
  std::string_view rest = text.substr(kClearScreen.size());
  if (rest.empty())
    return atEnd ? kClearScreen.size() : kUndecided;
  std::size_t end = LineEndLength(rest, atEnd);
  if (end == kUndecided)
    return kUndecided;
  return end == 0 ? 0 : kClearScreen.size() + end;
}

class Shower {
 public:
  Shower(bool terminal, bool colour, support::Charset charset)
      : terminal_(terminal), colour_(colour), charset_(charset) {}

  // Shows what `text` decides, and gives how much of it that was: the rest
  // waits for more bytes, unless `atEnd`.
  std::size_t Show(std::string_view text, bool atEnd) {
    std::size_t used = 0;
    while (used < text.size()) {
      std::size_t step = Step(text.substr(used), atEnd);
      if (step == kUndecided)
        break;
      used += step;
    }
    return used;
  }

  // Writes out what is shown; false when the output refuses it.
  bool Flush(std::string& problem) {
    if (shown_.empty())
      return true;
    std::optional<std::string> failed =
        host::WriteStandardOutputChecked(shown_);
    shown_.clear();
    if (failed)
      problem = *failed;
    return !failed;
  }

  std::size_t pending() const { return shown_.size(); }

  void End() {
    if (coloured_)
      shown_ += "\x1b[0m";
  }

 private:
  std::size_t Step(std::string_view text, bool atEnd) {
    if (lineStart_) {
      std::size_t clear = ClearLineLength(text, atEnd);
      if (clear == kUndecided)
        return clear;
      if (clear != 0) {
        // The board clears the caller's screen; its line end goes with it.
        if (terminal_)
          shown_ += "\x1b[H\x1b[2J";
        return clear;
      }
    }
    lineStart_ = false;
    if (text[0] == kEscape) {
      std::size_t sgr = SgrLength(text);
      if (sgr == kUndecided && !atEnd)
        return sgr;
      if (sgr != kUndecided && sgr != 0 && ShowableSgr(text.substr(0, sgr))) {
        if (colour_)
          shown_.append(text.substr(0, sgr));
        coloured_ |= colour_;
        return sgr;
      }
    }
    std::size_t end = LineEndLength(text, atEnd);
    if (end == kUndecided)
      return end;
    if (end != 0) {
      shown_ += terminal_ ? "\r\n" : "\n";
      lineStart_ = true;
      return end;
    }
    // Anything else, ESC included, is shown and never acted upon.
    support::AppendShownByte(shown_, text[0], charset_);
    return 1;
  }

  bool terminal_;
  bool colour_;
  support::Charset charset_;
  bool lineStart_ = true;
  bool coloured_ = false;
  std::string shown_;
};

bool ColourWanted(ColourChoice choice, const host::TerminalFacts& facts) {
  switch (choice) {
  case ColourChoice::Always: return true;
  case ColourChoice::Never: return false;
  case ColourChoice::Auto: break;
  }
  return facts.outputIsTerminal && facts.colour;
}

}  // namespace

int ShowBulletin(const std::string& path, ColourChoice colour) {
  host::HostFile file = host::OpenHostFile(path);
  if (!file.problem.empty()) {
    host::WriteStandardError("irtall: cannot show " + support::ShownText(path) +
                             ": " + file.problem + "\n");
    return 2;
  }
  const host::TerminalFacts facts = host::ReadTerminalFacts();
  const bool terminal = facts.outputIsTerminal;
  Shower shower(terminal, ColourWanted(colour, facts),
                !terminal || facts.utf8 ? support::Charset::Utf8
                                        : support::Charset::Ascii);
  // The bytes at hand: what the last block left undecided, then a block.
  std::string bytes;
  std::array<char, kBlockSize> block;
  std::string problem;
  for (;;) {
    host::HostRead read = host::ReadHostBlock(file, block.data(), block.size());
    if (!read.problem.empty()) {
      host::WriteStandardError("irtall: cannot show " +
                               support::ShownText(path) + ": " + read.problem +
                               "\n");
      host::CloseHostFile(file);
      shower.End();
      shower.Flush(problem);
      return 2;
    }
    const bool atEnd = read.count == 0;
    bytes.append(block.data(), read.count);
    bytes.erase(0, shower.Show(bytes, atEnd));
    if (atEnd)
      break;
    if (shower.pending() >= kBlockSize && !shower.Flush(problem))
      break;
  }
  host::CloseHostFile(file);
  shower.End();
  if (!problem.empty() || !shower.Flush(problem)) {
    host::WriteStandardError("irtall: write error: " + problem + "\n");
    return 1;
  }
  return 0;
}

}  // namespace irtall::bulletin
