// SPDX-License-Identifier: MIT
#include "support/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/screen_model.h"
#include "test_util.h"

namespace irtall::support {
namespace {

using testing_util::ExpectFailure;
using testing_util::SameBytes;

// Hears the model's effects: '|' for a line end, every byte as itself.
struct Recorder {
  std::string events;
  void EndLine() { events += '|'; }
  void Byte(char byte) { events += byte; }
};

std::string Xs(std::size_t count) {
  return std::string(count, 'x');
}

struct FitCase {
  int column;
  std::string text;
  LineEnd lineEnd;
  std::string events;
};

TEST(ScreenModel, FitTestAndPendingWrap) {
  const FitCase kCases[] = {
      // Exactly W bytes: the line end after them moves down once.
      {1, Xs(80), LineEnd::Yes, Xs(80) + "|"},
      {1, Xs(81), LineEnd::No, Xs(80) + "|x"},
      {70, Xs(20), LineEnd::No, "|" + Xs(20)},
      {70, Xs(11), LineEnd::No, Xs(11)},
      {70, Xs(12), LineEnd::No, "|" + Xs(12)},
      {70, "", LineEnd::No, ""},
      {70, "", LineEnd::Yes, "|"},
      {1, "", LineEnd::Yes, "|"},
      // From column 1 even a long text needs no line end first.
      {1, Xs(256), LineEnd::No,
       Xs(80) + "|" + Xs(80) + "|" + Xs(80) + "|" + Xs(16)},
      // From the pending wrap: the fit test's line end is the only one.
      {81, "ab", LineEnd::No, "|ab"},
  };
  for (const FitCase& c : kCases) {
    ScreenModel screen(80, 25, Contents::Skipped);
    screen.MoveCursor(5, 1);
    if (c.column > 1) {
      Recorder ignored;
      screen.Print(Xs(static_cast<std::size_t>(c.column - 1)), LineEnd::No,
                   ignored);
    }
    Recorder recorder;
    screen.Print(c.text, c.lineEnd, recorder);
    EXPECT_EQ(c.events, recorder.events)
        << "column " << c.column << ", " << c.text.size() << " bytes";
  }
}

// 256 bytes or more go to a fresh row even when the row has room for them.
TEST(ScreenModel, LongTextOnAWideRow) {
  for (std::size_t length : {255u, 256u}) {
    ScreenModel screen(300, 25, Contents::Skipped);
    Recorder recorder;
    screen.Print("a", LineEnd::No, recorder);
    screen.Print(Xs(length), LineEnd::No, recorder);
    EXPECT_EQ(length == 256 ? "a|" + Xs(256) : "a" + Xs(255), recorder.events);
  }
}

TEST(ScreenModel, WrapsOntoTheNextRow) {
  ScreenModel screen(10, 5, Contents::Kept);
  Recorder recorder;
  screen.MoveCursor(1, 1);
  screen.Print("0123456789", LineEnd::No, recorder);
  EXPECT_TRUE(screen.WrapPending());
  EXPECT_EQ(1, screen.row());
  EXPECT_EQ(2, screen.CursorRow());
  screen.Print("A", LineEnd::No, recorder);
  EXPECT_EQ("0123456789", screen.RowText(1));
  EXPECT_EQ("A         ", screen.RowText(2));
  EXPECT_EQ(2, screen.row());
  EXPECT_EQ(2, screen.column());
}

TEST(ScreenModel, LineEndScrollsTheTextWindowOnly) {
  ScreenModel screen(10, 4, Contents::Kept);
  Recorder recorder;
  screen.MoveCursor(4, 1);
  screen.Print("status", LineEnd::No, recorder);
  screen.MoveCursor(1, 1);
  screen.Print("top", LineEnd::Yes, recorder);
  EXPECT_EQ(2, screen.row());
  screen.Print("one", LineEnd::Yes, recorder);
  screen.Print("two", LineEnd::Yes, recorder);
  EXPECT_EQ(3, screen.row());
  EXPECT_EQ("one       ", screen.RowText(1));
  EXPECT_EQ("two       ", screen.RowText(2));
  EXPECT_EQ("          ", screen.RowText(3));
  // A line end on row R scrolls as if on R - 1, and row R keeps its text.
  screen.MoveCursor(4, 7);
  screen.Print("", LineEnd::Yes, recorder);
  EXPECT_EQ(3, screen.row());
  EXPECT_EQ(1, screen.column());
  EXPECT_EQ("two       ", screen.RowText(1));
  EXPECT_EQ("status    ", screen.RowText(4));
}

TEST(ScreenModel, CursorRowWithAPendingWrap) {
  struct Case {
    int row, cursorRow;
  };
  // The next character shows on the next row, but never below the window.
  constexpr Case kCases[] = {{1, 2}, {3, 4}, {4, 4}, {5, 4}};
  for (const Case& c : kCases) {
    ScreenModel screen(10, 5, Contents::Skipped);
    Recorder recorder;
    screen.MoveCursor(c.row, 1);
    screen.Print("0123456789", LineEnd::No, recorder);
    EXPECT_EQ(c.cursorRow, screen.CursorRow()) << "row " << c.row;
    EXPECT_EQ(c.row, screen.row());
  }
}

host::TerminalFacts Redirected() {
  return {};
}

host::TerminalFacts Terminal(int columns = 80, int rows = 25) {
  host::TerminalFacts facts;
  facts.outputIsTerminal = true;
  facts.inputIsTerminal = true;
  facts.columns = columns;
  facts.rows = rows;
  facts.utf8 = true;
  facts.colour = true;
  return facts;
}

class ConsoleTest : public ::testing::Test {
 protected:
  // What a test left held back goes to output_, never to the real output.
  void TearDown() override {
    InitialiseConsole(Redirected());
    CaptureConsoleOutput(nullptr);
  }
  // A fresh console whose output collects in output_.
  void Start(const host::TerminalFacts& facts) {
    CaptureConsoleOutput(&output_);
    InitialiseConsole(facts);
    output_.clear();
  }
  // Everything written so far, what the console still holds back included.
  const std::string& Output() {
    FlushConsole();
    return output_;
  }
  std::string output_;
};

TEST_F(ConsoleTest, StreamBytes) {
  struct Case {
    std::string text, written;
  };
  const Case kCases[] = {
      {"a\rb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\n\r\nb"},
      {std::string("a\0b", 3), "ab"},
      // Everything else passes untouched, escapes and CP437 letters alike.
      {"\x1b[2J\t\x84\xE1\xFF\x7F", "\x1b[2J\t\x84\xE1\xFF\x7F"},
  };
  for (const Case& c : kCases) {
    Start(Redirected());
    PrintText(c.text, LineEnd::No);
    EXPECT_TRUE(SameBytes(c.written, Output()));
  }
}

TEST_F(ConsoleTest, StreamColumn) {
  struct Case {
    std::string prefix, written;
    int column;  // where the stream stands after the prefix
  };
  const Case kCases[] = {
      {"", "", 1},
      {"abc", "abc", 4},
      {"ab\r", "ab\r\n", 1},
      {"ab\n", "ab\r\n", 1},
      {"ab\v", "ab\v", 1},
      {"ab\f", "ab\f", 1},
      {"\t", "\t", 9},
      {"123456\t", "123456\t", 9},
      {"1234567\t", "1234567\t", 17},
      {"12345678\t", "12345678\t", 17},
      {std::string("ab\0", 3), "ab", 3},
  };
  for (const Case& c : kCases) {
    // An item of exactly the room left fits; one byte more goes to a new
    // line, unless the stream stands in column 1.
    int room = 81 - c.column;
    for (int extra : {0, 1}) {
      std::string item = Xs(static_cast<std::size_t>(room + extra));
      Start(Redirected());
      PrintText(c.prefix, LineEnd::No);
      PrintText(item, LineEnd::No);
      bool lineEnd = extra == 1 && c.column != 1;
      EXPECT_TRUE(
          SameBytes(c.written + (lineEnd ? "\r\n" : "") + item, Output()))
          << "prefix " << ::testing::PrintToString(c.prefix) << ", "
          << item.size() << " bytes";
    }
  }
}

TEST_F(ConsoleTest, StreamItemsAndLineEnds) {
  Start(Redirected());
  PrintText(Xs(75), LineEnd::No);
  PrintText(std::string(20, 'y'), LineEnd::No);
  EXPECT_TRUE(SameBytes(Xs(75) + "\r\n" + std::string(20, 'y'), Output()));

  // No wrapping in a stream: past the width no item fits at all.
  Start(Redirected());
  PrintText(Xs(90), LineEnd::No);
  PrintText("y", LineEnd::No);
  EXPECT_TRUE(SameBytes(Xs(90) + "\r\ny", Output()));

  Start(Redirected());
  PrintText("", LineEnd::Yes);
  PrintText("Done", LineEnd::Yes);
  PrintNumber(12, LineEnd::No);
  PrintNumber(-5, LineEnd::Yes);
  EXPECT_TRUE(SameBytes("\r\nDone\r\n 12 -5 \r\n", Output()));
}

TEST_F(ConsoleTest, StreamOutputLeavesTheScreenAlone) {
  Start(Redirected());
  SetTextColour(14);
  PositionCursor(3, 1);
  PrintText("first\nsecond", LineEnd::Yes);
  PrintText(Xs(200), LineEnd::Yes);
  EXPECT_EQ(3, CursorRow());
  EXPECT_TRUE(SameBytes("first\r\nsecond\r\n" + Xs(200) + "\r\n", Output()));
}

TEST_F(ConsoleTest, RangeFailures) {
  Start(Terminal());
  for (int colour : {-1, 32})
    ExpectFailure(FailureNumber::IllegalFunctionCall,
                  [colour] { SetTextColour(colour); });
  struct Position {
    int row, column;
  };
  constexpr Position kOutside[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}};
  for (const Position& p : kOutside)
    ExpectFailure(FailureNumber::IllegalFunctionCall,
                  [p] { PositionCursor(p.row, p.column); });
  ExpectFailure(FailureNumber::None, [] {
    SetTextColour(0);
    SetTextColour(31);
    PositionCursor(25, 80);
    PositionCursor(1, 1);
  });
}

TEST_F(ConsoleTest, TerminalShowsCodePage437AsUtf8) {
  Start(Terminal());
  PrintText(std::string("\x01\x1b[2J\x7f\0\x84\xB0\xC9\xE1\xFF", 12),
            LineEnd::No);
  EXPECT_EQ("\u263A\u2190[2J\u2302 \u00E4\u2591\u2554\u00DF\u00A0", Output());
}

TEST_F(ConsoleTest, TerminalWithoutUtf8ShowsPrintableAsciiOnly) {
  host::TerminalFacts facts = Terminal();
  facts.utf8 = false;
  Start(facts);
  PrintText(std::string("A\x1b[2J\x84~\x7f\0\r", 10), LineEnd::No);
  EXPECT_EQ("A?[2J?~???", Output());
}

TEST_F(ConsoleTest, TerminalWrapsWithItsOwnLineEnds) {
  // The terminal's automatic wrap is never relied on, so a full row followed
  // by a line end gives no empty row.
  Start(Terminal(10, 5));
  PrintText("0123456789", LineEnd::Yes);
  PrintText("0123456789A", LineEnd::No);
  PrintText("BCDEFGHIJK", LineEnd::No);
  EXPECT_EQ("0123456789\r\n0123456789\r\nA\r\nBCDEFGHIJK", Output());
}

TEST_F(ConsoleTest, TerminalRewritesTheRowInPlace) {
  Start(Terminal());
  PrintText("Working on file area", LineEnd::No);
  PositionCursor(CursorRow(), 1);
  PrintText("Creating", LineEnd::Yes);
  EXPECT_EQ(24, CursorRow());
  EXPECT_EQ("Working on file area\rCreating\r\n", Output());
}

TEST_F(ConsoleTest, TerminalCursorMovesAreRelative) {
  Start(Terminal());
  PositionCursor(5, 1);
  PrintText(Xs(80), LineEnd::No);
  // With the wrap pending, the row reported is the next one.
  PositionCursor(CursorRow(), 1);
  PositionCursor(6, 5);
  PositionCursor(24, 1);
  FlushConsole();
  EXPECT_EQ("\r\x1b[19A" + Xs(80) + "\r\x1b[1B\r\x1b[4C\r\x1b[18B", Output());
}

TEST_F(ConsoleTest, TerminalColours) {
  struct Case {
    int colour;
    std::string_view sequence;
  };
  // PC order is not ANSI order: PC 1 is blue, ANSI 1 is red. Colour 7 is the
  // terminal's own foreground, so it needs no sequence from the start.
  constexpr Case kCases[] = {
      {0, "\x1b[30m"},  {1, "\x1b[34m"},  {2, "\x1b[32m"},  {3, "\x1b[36m"},
      {4, "\x1b[31m"},  {5, "\x1b[35m"},  {6, "\x1b[33m"},  {7, ""},
      {8, "\x1b[90m"},  {9, "\x1b[94m"},  {12, "\x1b[91m"}, {14, "\x1b[93m"},
      {15, "\x1b[97m"}, {17, "\x1b[34m"}, {23, ""},         {30, "\x1b[93m"},
  };
  for (const Case& c : kCases) {
    Start(Terminal());
    SetTextColour(c.colour);
    PrintText("x", LineEnd::No);
    EXPECT_EQ(std::string(c.sequence) + "x", Output()) << "colour " << c.colour;
  }
}

TEST_F(ConsoleTest, TerminalColourSequencesOnlyOnAChange) {
  Start(Terminal());
  SetTextColour(14);
  SetTextColour(30);  // 14 blinking, shown without the blink
  PrintText("Banner", LineEnd::Yes);
  SetTextColour(7);
  SetTextColour(7);
  PrintText("", LineEnd::Yes);
  SetTextColour(23);
  PrintText("text", LineEnd::No);
  EXPECT_EQ("\x1b[93mBanner\r\n\x1b[39m\r\ntext", Output());
}

TEST_F(ConsoleTest, NoColourSequencesWhenColourIsOff) {
  host::TerminalFacts facts = Terminal();
  facts.colour = false;
  Start(facts);
  SetTextColour(14);
  PrintText("Banner", LineEnd::No);
  EXPECT_EQ("Banner", Output());
}

TEST_F(ConsoleTest, FlushWritesWhatIsHeldBack) {
  Start(Terminal());
  SetTextColour(14);
  PositionCursor(CursorRow(), 1);
  EXPECT_EQ("", output_);
  FlushConsole();
  EXPECT_EQ("\x1b[93m\r", Output());
}

// Rewrites of a row go out whole; one that comes too soon after the last
// write is held until the next rewrite replaces it or other output, a flush
// or its time writes it out. A stream gets every rewrite as it is printed.
TEST_F(ConsoleTest, RowRewritesComingTooSoonAreHeldAndReplaced) {
  auto rewrite = [](std::string_view text) {
    BeginRowRewrite();
    PositionCursor(CursorRow(), 1);
    PrintText(text, LineEnd::No);
    EndRowRewrite();
  };
  Start(Terminal());
  SetRewriteInterval(std::chrono::hours(1));
  rewrite("first");
  EXPECT_EQ("\rfirst", output_);
  rewrite("second");
  rewrite("third");
  ShowHeldRewrite();
  EXPECT_EQ("\rfirst", output_);
  PrintText("!", LineEnd::Yes);
  EXPECT_EQ("\rfirst\rthird!\r\n", output_);
  rewrite("fourth");
  FlushConsole();
  EXPECT_EQ("\rfirst\rthird!\r\n\rfourth", output_);
  // Held past its time: the next look writes it out.
  SetRewriteInterval(std::chrono::seconds(0));
  rewrite("fifth");
  ShowHeldRewrite();
  EXPECT_EQ("\rfirst\rthird!\r\n\rfourth\rfifth", output_);
  SetRewriteInterval(std::chrono::milliseconds(33));

  Start(Redirected());
  rewrite("one");
  rewrite("two");
  EXPECT_EQ("onetwo", Output());
}

// A terminal that reports no room at all still gets a usable model.
TEST_F(ConsoleTest, TinyScreens) {
  struct Size {
    int columns, rows;
  };
  constexpr Size kSizes[] = {{0, 0}, {1, 1}, {1, 2}};
  for (const Size& size : kSizes) {
    Start(Terminal(size.columns, size.rows));
    ExpectFailure(FailureNumber::None, [] {
      PrintText("abc", LineEnd::Yes);
      PositionCursor(CursorRow(), 1);
      FlushConsole();
    });
    EXPECT_EQ("a\r\nb\r\nc\r\n\r", Output());
  }
}

TEST(CommandTail, NormalisesTheArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::string tail;
  };
  const Case kCases[] = {
      {{}, ""},
      {{"  abc 1 "}, "ABC 1 "},
      {{"   "}, ""},
      {{"abc", "1"}, "ABC 1"},
      {{"", "x"}, "X"},
      {{"12", "  "}, "12   "},
      {{"\tab"}, "\tAB"},
      {{"\x84\xE1z{`@["}, "\x84\xE1Z{`@["},
      {{"a", "b\rc", "d"}, "A B"},
      {{std::string("ab\0cd", 5)}, "AB"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.tail, CommandTail(c.arguments))
        << ::testing::PrintToString(c.arguments);
}

}  // namespace
}  // namespace irtall::support
