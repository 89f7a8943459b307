// SPDX-License-Identifier: MIT
#include "bulletin/show.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "bulletin/ansi_text.h"
#include "host/host_file.h"
#include "host/terminal.h"
#include "support/code_page.h"
#include "support/shown_text.h"

namespace irtall::bulletin {

namespace {

constexpr char kEscape = '\x1b';
constexpr std::size_t kBlockSize = 65536;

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

  // A line end still held is dropped: the cursor stands at the start of
  // the empty last line already.
  void End() {
    held_ = false;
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
        held_ = false;
        if (terminal_)
          shown_ += "\x1b[H\x1b[2J";
        return clear;
      }
    }
    const bool emptyLine = lineStart_;
    lineStart_ = false;
    if (text[0] == kEscape) {
      std::size_t sgr = SgrLength(text);
      if (sgr == kUndecided && !atEnd)
        return sgr;
      if (sgr != kUndecided && sgr != 0 &&
          ShowableSgr(SgrCodes(text.substr(0, sgr)))) {
        ReleaseHeld();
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
      ReleaseHeld();
      // On a terminal the line end of an empty line waits for what follows
      // it: a bulletin of a full screen ends with an empty line, and its
      // line end would scroll the top line away.
      if (terminal_ && emptyLine)
        held_ = true;
      else
        shown_ += terminal_ ? "\r\n" : "\n";
      lineStart_ = true;
      return end;
    }
    ReleaseHeld();
    // Anything else, ESC included, is shown and never acted upon.
    support::AppendShownByte(shown_, text[0], charset_);
    return 1;
  }

  void ReleaseHeld() {
    if (std::exchange(held_, false))
      shown_ += "\r\n";
  }

  bool terminal_;
  bool colour_;
  support::Charset charset_;
  bool lineStart_ = true;
  bool held_ = false;  // a line end not shown yet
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
  host::Told<host::HostFile> opened = host::OpenHostFile(path);
  if (opened.problem) {
    host::WriteStandardError("irtall: cannot show " + support::ShownText(path) +
                             ": " + *opened.problem + "\n");
    return 2;
  }
  host::HostFile& file = opened.value;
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
    host::Told<std::size_t> read =
        host::ReadHostBlock(file, block.data(), block.size());
    if (read.problem) {
      host::WriteStandardError("irtall: cannot show " +
                               support::ShownText(path) + ": " + *read.problem +
                               "\n");
      host::CloseHostFile(file);
      shower.End();
      shower.Flush(problem);
      return 2;
    }
    const bool atEnd = read.value == 0;
    bytes.append(block.data(), read.value);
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
