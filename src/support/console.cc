// SPDX-License-Identifier: MIT
#include "support/console.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

#include "host/process.h"
#include "support/code_page.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/screen_model.h"

namespace irtall::support {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// A file or a pipe gets the console's bytes in blocks of this size, or what
// there is once this long has gone by since the last write, so that a log
// followed as it grows, or a run ended by a signal, misses little.
constexpr std::size_t kStreamBlock = 64 * 1024;
constexpr int kHighestColour = 31;
constexpr int kDefaultColour = 7;
// The terminal's own foreground: colour 7 leaves the terminal as it was.
constexpr int kDefaultSgr = 39;

// PC colour numbers to ANSI ones: the PC counts blue, green, red, the ANSI
// sequences red, green, blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

using Clock = std::chrono::steady_clock;

// About what the eye can follow.
constexpr Clock::duration kRewriteInterval = std::chrono::milliseconds(33);
constexpr Clock::duration kStreamWait = std::chrono::seconds(1);

struct Console {
  host::TerminalFacts facts;
  ScreenModel screen{facts.columns, facts.rows, Contents::Skipped};
  std::int64_t streamColumn = 1;
  int shownSgr = kDefaultSgr;
  std::string pending;
  std::string* capture = nullptr;
  bool silent = false;
  bool rowLeft = false;  // the standard error ended the row we are in
  // A rewrite of the row is being printed.
  bool rewriting = false;
  // `pending` ends with a rewrite of `rewriteRow` that the next may replace,
  // from `rewriteStart` on.
  bool rewriteHeld = false;
  int rewriteRow = 0;
  std::size_t rewriteStart = 0;
  bool written = false;  // lastWrite holds the time of the last write
  Clock::time_point lastWrite{};
  std::size_t clockAt = 0;  // the waiting bytes at which to ask the clock
  Clock::duration rewriteInterval = kRewriteInterval;
  // The thread that writes the console; others never touch it.
  std::thread::id owner = std::this_thread::get_id();
};

Console& TheConsole() {
  static Console console;
  return console;
}

// Whether the bytes waiting for a file or a pipe are to go now. The clock
// is asked once for every few KiB that come, not for every text.
bool StreamBlockDue(Console& console) {
  constexpr std::size_t kClockEvery = 4 * 1024;
  if (console.pending.size() >= kStreamBlock)
    return true;
  if (console.pending.size() < console.clockAt)
    return false;
  console.clockAt = console.pending.size() + kClockEvery;
  return Clock::now() - console.lastWrite >= kStreamWait;
}

// Shows the screen model's effects on a terminal. The model's wraps become
// CR LF of our own, so a text that ends in the last column does not leave the
// terminal's automatic wrap to add an empty row.
struct TerminalShower {
  std::string& out;
  bool utf8;

  void EndLine() { out += kCrLf; }
  void Byte(char byte) {
    // Printable ASCII shows as itself in either charset.
    if (byte >= 0x20 && byte < 0x7F)
      out += byte;
    else
      AppendShownByte(out, byte, utf8 ? Charset::Utf8 : Charset::Ascii);
  }
};

void AppendCsi(std::string& out, int count, char finalByte) {
  out += "\x1b[";
  out += std::to_string(count);
  out += finalByte;
}

int SgrOf(int foreground) {
  int colour = foreground % 16;  // blinking is not shown
  if (colour == kDefaultColour)
    return kDefaultSgr;
  return (colour < 8 ? 30 : 90) + kAnsiOfPc[colour % 8];
}

void EndStreamLine(Console& console) {
  console.pending += kCrLf;
  console.streamColumn = 1;
}

void PutStreamByte(Console& console, char byte) {
  std::int64_t& column = console.streamColumn;
  switch (byte) {
  case '\0': return;
  case '\r':
  case '\n': EndStreamLine(console); return;
  case '\v':
  case '\f': column = 1; break;
  case '\t': column = 1 + (column + 8) / 8 * 8; break;
  default: ++column; break;
  }
  console.pending += byte;
}

// The bytes that PutStreamByte does more with than pass on and count.
bool IsStreamControl(char byte) {
  constexpr unsigned kControls = 1u << '\0' | 1u << '\t' | 1u << '\n' |
                                 1u << '\v' | 1u << '\f' | 1u << '\r';
  auto code = static_cast<unsigned char>(byte);
  return code <= '\r' && ((kControls >> code) & 1u) != 0;
}

// The first byte at or after `at` that IsStreamControl takes, or the end.
std::size_t NextStreamControl(std::string_view text, std::size_t at) {
  // Eight bytes at a time while none is below 0x0E.
  constexpr std::uint64_t kEveryByte = 0x0101010101010101;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (((word - kEveryByte * 0x0E) & ~word & kEveryByte * 0x80) != 0)
      break;
  }
  while (at < text.size() && !IsStreamControl(text[at]))
    ++at;
  return at;
}

void PrintToStream(Console& console, std::string_view text, LineEnd lineEnd) {
  if (NeedsLineEndBefore(text.size(), console.streamColumn,
                         console.screen.columns()))
    EndStreamLine(console);
  // The bytes between controls go on as they are, a run at a time.
  std::size_t start = 0;
  for (std::size_t at; (at = NextStreamControl(text, start)) < text.size();
       start = at + 1) {
    console.pending.append(text.substr(start, at - start));
    console.streamColumn += static_cast<std::int64_t>(at - start);
    PutStreamByte(console, text[at]);
  }
  console.pending.append(text.substr(start));
  console.streamColumn += static_cast<std::int64_t>(text.size() - start);
  if (lineEnd == LineEnd::Yes)
    EndStreamLine(console);
}

}  // namespace

void InitialiseConsole() {
  InitialiseConsole(host::ReadTerminalFacts());
}

void InitialiseConsole(const host::TerminalFacts& facts) {
  Console& console = TheConsole();
  FlushConsole();
  console.facts = facts;
  // The model needs a column and a text window of at least one row.
  console.facts.columns = std::max(facts.columns, 1);
  console.facts.rows = std::max(facts.rows, 2);
  console.screen =
      ScreenModel(console.facts.columns, console.facts.rows, Contents::Skipped);
  console.streamColumn = 1;
  console.shownSgr = kDefaultSgr;
  console.rewriting = false;
  console.rewriteHeld = false;
  console.written = false;
}

const host::TerminalFacts& ConsoleFacts() {
  return TheConsole().facts;
}

void CaptureConsoleOutput(std::string* sink) {
  TheConsole().capture = sink;
}

void SetTextColour(int foreground) {
  if (foreground < 0 || foreground > kHighestColour)
    RaiseFailure(FailureNumber::IllegalFunctionCall,
                 RaiseSite::ColourOutOfRange);
  Console& console = TheConsole();
  console.rewriteHeld = console.rewriteHeld && console.rewriting;
  if (!console.facts.outputIsTerminal || !console.facts.colour)
    return;
  int sgr = SgrOf(foreground);
  if (sgr == console.shownSgr)
    return;
  AppendCsi(console.pending, sgr, 'm');
  console.shownSgr = sgr;
}

int CursorRow() {
  return TheConsole().screen.CursorRow();
}

void PositionCursor(int row, int column) {
  Console& console = TheConsole();
  ScreenModel& screen = console.screen;
  if (!screen.Holds(row, column))
    RaiseFailure(FailureNumber::IllegalFunctionCall,
                 RaiseSite::CursorOutOfRange);
  console.rewriteHeld = console.rewriteHeld && console.rewriting;
  if (console.facts.outputIsTerminal) {
    // Relative moves only: where the terminal's cursor really stands is never
    // asked. The run itself only ever goes back to column 1 of its row.
    std::string& out = console.pending;
    out += '\r';
    if (row < screen.row())
      AppendCsi(out, screen.row() - row, 'A');
    else if (row > screen.row())
      AppendCsi(out, row - screen.row(), 'B');
    if (column > 1)
      AppendCsi(out, column - 1, 'C');
  }
  screen.MoveCursor(row, column);
}

void PrintText(std::string_view text, LineEnd lineEnd) {
  Console& console = TheConsole();
  console.rowLeft = false;
  if (console.facts.outputIsTerminal) {
    TerminalShower show{console.pending, console.facts.utf8};
    console.screen.Print(text, lineEnd, show);
    // Written at once: the progress line must show while the run works. A
    // rewrite of the row goes out whole when it ends.
    if (!console.rewriting)
      FlushConsole();
  } else {
    PrintToStream(console, text, lineEnd);
    // A file or a pipe gets its bytes in blocks; the end of the run, the
    // failure report and the key pause write out the rest.
    if (StreamBlockDue(console))
      FlushConsole();
  }
}

void PrintTexts(std::initializer_list<std::string_view> texts) {
  Console& console = TheConsole();
  if (console.facts.outputIsTerminal) {
    for (std::string_view text : texts)
      PrintText(text, LineEnd::No);
    return;
  }
  console.rowLeft = false;
  for (std::string_view text : texts)
    PrintToStream(console, text, LineEnd::No);
  if (StreamBlockDue(console))
    FlushConsole();
}

void PrintNumber(std::int32_t value, LineEnd lineEnd) {
  std::string item = NumberToText(value);
  item += kBlank;
  PrintText(item, lineEnd);
}

void SilenceConsole(bool silent) {
  FlushConsole();
  TheConsole().silent = silent;
}

void BeginRowRewrite() {
  Console& console = TheConsole();
  if (!console.facts.outputIsTerminal)
    return;
  // The held rewrite of this row is covered by this one: it need not show.
  if (console.rewriteHeld && console.rewriteRow == console.screen.row())
    console.pending.resize(console.rewriteStart);
  console.rewriteHeld = false;
  console.rewriting = true;
  console.rewriteRow = console.screen.row();
  console.rewriteStart = console.pending.size();
}

void EndRowRewrite() {
  Console& console = TheConsole();
  if (!console.rewriting)
    return;
  console.rewriting = false;
  // Only a rewrite that stayed on its row may be replaced by the next.
  if (console.screen.row() == console.rewriteRow && console.written &&
      Clock::now() - console.lastWrite < console.rewriteInterval)
    console.rewriteHeld = true;
  else
    FlushConsole();
}

void ShowHeldRewrite() {
  Console& console = TheConsole();
  if (std::this_thread::get_id() == console.owner && console.rewriteHeld &&
      Clock::now() - console.lastWrite >= console.rewriteInterval)
    FlushConsole();
}

void SetRewriteInterval(std::chrono::steady_clock::duration interval) {
  TheConsole().rewriteInterval = interval;
}

void FlushConsole() {
  Console& console = TheConsole();
  console.rewriteHeld = false;
  if (console.pending.empty())
    return;
  console.written = true;
  console.lastWrite = Clock::now();
  console.clockAt = 0;
  // A quiet run shows nothing.
  if (console.silent)
    console.pending.clear();
  else if (console.capture != nullptr)
    console.capture->append(console.pending);
  else
    host::WriteStandardOutput(console.pending);
  console.pending.clear();
}

std::string CommandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0)
      joined += kBlank;
    joined += arguments[i];
  }
  std::string_view tail = joined;
  tail = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
  tail.remove_prefix(std::min(tail.find_first_not_of(kBlank), tail.size()));
  std::string result(tail);
  for (char& byte : result)
    if (byte >= 'a' && byte <= 'z')
      byte = static_cast<char>(byte - 'a' + 'A');
  return result;
}

void GiveUpRun(int status) {
  FlushConsole();
  AbandonAllFiles();
  host::EndProcess(status);
}

bool TakeConsoleMidRow() {
  Console& console = TheConsole();
  // Only where the two streams meet: a terminal, or a log of both, which
  // has the progress line's bytes in it as written.
  if (console.silent || console.rowLeft || !console.facts.errorSharesOutput)
    return false;
  bool midRow = console.facts.outputIsTerminal ? console.screen.column() != 1
                                               : console.streamColumn != 1;
  if (!midRow)
    return false;
  console.rowLeft = true;
  return true;
}

void EndRun(int status) {
  FlushConsole();
  CloseAllFiles();
  host::EndProcess(status);
}

}  // namespace irtall::support
