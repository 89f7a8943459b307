#include "support/console.h"

#include <algorithm>

#include "host/process.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/screen_model.h"

namespace irtall::support {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr int kHighestColour = 31;
constexpr int kDefaultColour = 7;
// The terminal's own foreground: colour 7 leaves the terminal as it was.
constexpr int kDefaultSgr = 39;

// What each byte shows on a PC screen, as Unicode. The bytes below 0x20 and
// 0x7F have glyphs there too, so no byte of a description can reach the
// terminal as a control; NUL shows as a blank, as on the PC.
constexpr char16_t kCodePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// PC colour numbers to ANSI ones: the PC counts blue, green, red, the ANSI
// sequences red, green, blue.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Console {
  host::TerminalFacts facts;
  ScreenModel screen{facts.columns, facts.rows, Contents::Skipped};
  std::int64_t streamColumn = 1;
  int shownSgr = kDefaultSgr;
  std::string pending;
  std::string* capture = nullptr;
};

Console& TheConsole() {
  static Console console;
  return console;
}

void AppendUtf8(std::string& out, char16_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Shows the screen model's effects on a terminal. The model's wraps become
// CR LF of our own, so a text that ends in the last column does not leave the
// terminal's automatic wrap to add an empty row.
struct TerminalShower {
  std::string& out;
  bool utf8;

  void EndLine() { out += kCrLf; }
  void Byte(char byte) {
    auto code = static_cast<unsigned char>(byte);
    if (utf8)
      AppendUtf8(out, kCodePage437[code]);
    else
      out += code >= 0x20 && code < 0x7F ? byte : '?';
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

void PrintToStream(Console& console, std::string_view text, LineEnd lineEnd) {
  if (NeedsLineEndBefore(text.size(), console.streamColumn,
                         console.screen.columns()))
    EndStreamLine(console);
  for (char byte : text)
    PutStreamByte(console, byte);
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
}

const host::TerminalFacts& ConsoleFacts() {
  return TheConsole().facts;
}

void CaptureConsoleOutput(std::string* sink) {
  TheConsole().capture = sink;
}

void SetTextColour(int foreground) {
  if (foreground < 0 || foreground > kHighestColour)
    RaiseFailure(FailureNumber::IllegalFunctionCall);
  Console& console = TheConsole();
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
    RaiseFailure(FailureNumber::IllegalFunctionCall);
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
  if (console.facts.outputIsTerminal) {
    TerminalShower show{console.pending, console.facts.utf8};
    console.screen.Print(text, lineEnd, show);
  } else {
    PrintToStream(console, text, lineEnd);
  }
  // Written at once: the progress line must show while the run works.
  FlushConsole();
}

void PrintNumber(std::int32_t value, LineEnd lineEnd) {
  std::string item = NumberToText(value);
  item += kBlank;
  PrintText(item, lineEnd);
}

void FlushConsole() {
  Console& console = TheConsole();
  if (console.pending.empty())
    return;
  if (console.capture != nullptr)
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

void EndRun(int status) {
  FlushConsole();
  CloseAllFiles();
  host::EndProcess(status);
}

}  // namespace irtall::support
