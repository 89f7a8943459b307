// SPDX-License-Identifier: MIT
// Whole runs of the built irtall on a real terminal: tmux, on a private
// socket, plays the sysop's screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_util.h"

namespace irtall {
namespace {

using testing_util::ReadFile;
using testing_util::ScopedTempDir;
using testing_util::WriteFile;

constexpr std::string_view kBanner1 =
    "Item Rack TALLyworks V1.0H/082893 by Orrin Tesselbrak";
constexpr std::string_view kBanner2 =
    "Item Rack tallyworks bulletin generator for Quillnetix 1.25A";
constexpr std::string_view kTotalsNotice = "Creating Totals Line.....";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr auto kRunLimit = std::chrono::seconds(10);

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (char byte : text)
    quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return quoted + "'";
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return output;
  char buffer[4096];
  std::size_t count;
  while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, count);
  pclose(pipe);
  return output;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

bool TmuxIsInstalled() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

struct Launch {
  std::vector<std::string> arguments = {};
  // NAME=value settings, after LANG and TERM.
  std::vector<std::string> environment = {};
  std::string term = "screen";
  // A shell redirection of the standard input, or nothing.
  std::string input = {};
  // Lines printed before the run, to fill the screen.
  int fillLines = 0;
  int columns = 80;
};

// One tmux server of our own with one pane that runs irtall in `board` and
// then waits, so the screen it left can be read.
class TmuxRun {
 public:
  TmuxRun(const ScopedTempDir& folder, const std::string& board,
          const Launch& launch)
      : folder_(folder),
        socket_("irtall-test-" + std::to_string(getpid()) + "-" +
                std::to_string(++sessions_)) {
    std::string script = "cd " + Quoted(board) + "\n";
    if (launch.fillLines > 0)
      script += "seq " + std::to_string(launch.fillLines) + "\n";
    script += "stty -g > " + Quoted(folder_ / "mode_before") + "\n";
    script +=
        "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=" + Quoted(launch.term);
    for (const std::string& setting : launch.environment)
      script += " " + Quoted(setting);
    // The shell in between leaves irtall's process number behind.
    std::string irtall = "echo $$ > " + Quoted(folder_ / "pid") + "; exec " +
                         Quoted(IRTALL_BINARY);
    for (const std::string& argument : launch.arguments)
      irtall += " " + Quoted(argument);
    script += " sh -c " + Quoted(irtall) + " " + launch.input + "\n";
    script += "status=$?\n";
    script += "stty -g > " + Quoted(folder_ / "mode_after") + "\n";
    script += "echo $status > " + Quoted(folder_ / "status") + "\n";
    script += "exec sleep 600\n";
    WriteFile(folder_ / "run.sh", script);
    Tmux("new-session -d -s run -x " + std::to_string(launch.columns) +
         " -y 25 " + Quoted("sh " + folder_ / "run.sh"));
    socketPath_ = Tmux("display-message -p '#{socket_path}'");
    if (socketPath_.ends_with('\n'))
      socketPath_.pop_back();
  }
  // tmux leaves its socket behind when the server ends.
  ~TmuxRun() {
    Tmux("kill-server");
    std::error_code ignored;
    std::filesystem::remove(socketPath_, ignored);
  }
  TmuxRun(const TmuxRun&) = delete;
  TmuxRun& operator=(const TmuxRun&) = delete;

  // Whether the run ended within `limit`.
  bool WaitForEnd(std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ReadFile(folder_ / "status").ends_with("\n")) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Whether `text` showed on the screen within `limit`.
  bool WaitForText(std::string_view text,
                   std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (Screen().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The screen's rows, trailing blanks dropped; with the colours as SGR
  // sequences when asked.
  std::string Screen(bool colours = false) const {
    return Tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") +
                "-t run");
  }
  std::vector<std::string> Rows() const { return Lines(Screen()); }
  void PressKey(std::string_view key) const {
    Tmux("send-keys -t run " + Quoted(key));
  }
  void Signal(int signalNumber) const {
    kill(std::stoi(ReadFile(folder_ / "pid")), signalNumber);
  }
  bool ModeRestored() const {
    std::string before = ReadFile(folder_ / "mode_before");
    return !before.empty() && before == ReadFile(folder_ / "mode_after");
  }

 private:
  std::string Tmux(const std::string& command) const {
    return CommandOutput("env -u TMUX tmux -L " + socket_ + " -f /dev/null " +
                         command + " 2>/dev/null");
  }

  const ScopedTempDir& folder_;
  std::string socket_;
  std::string socketPath_;
  static inline int sessions_ = 0;
};

// A board of `records` (area configuration bytes), with one file list for
// the directory UPL\.
std::string MakeBoard(const ScopedTempDir& folder, std::string_view records) {
  std::string board = folder / "board";
  WriteFile(board + "/AREAS/FAREA1.BBS", records);
  WriteFile(board + "/UPL/FILES.BBS", "A.ZIP 1234 An archive\r\n");
  std::filesystem::create_directories(board + "/DISPLAY");
  return board;
}

std::string ManyAreas(int count) {
  std::string records;
  for (int area = 1; area <= count; ++area)
    // Longer than the progress line shows, short enough for a row of 79.
    records += "Area " + std::to_string(area) +
               ", a description longer than shows\r\n1\r\nUPL\\\r\n";
  return records;
}

std::string ClosingLine(std::string_view number) {
  std::string n(number);
  return "Done!   The files BULL" + n + ".ANS and BULL" + n +
         ".ASC have been created and";
}

// The colour in force where `text` starts: the last SGR sequence before it.
std::string ColourBefore(const std::string& screen, std::string_view text) {
  std::size_t end = screen.find(text);
  if (end == std::string::npos)
    return "(text not shown)";
  std::size_t start = screen.rfind("\x1b[", end);
  if (start == std::string::npos)
    return "";
  return screen.substr(start + 2, screen.find('m', start) - start - 2);
}

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxIsInstalled())
      GTEST_SKIP() << "tmux is not installed";
  }
  ScopedTempDir folder_;
};

TEST_F(TerminalRun, BannerInYellowThenTheTerminalsOwnColour) {
  TmuxRun run(folder_, MakeBoard(folder_, ManyAreas(3)), {});
  ASSERT_TRUE(run.WaitForEnd(kRunLimit));
  std::string screen = run.Screen(true);
  EXPECT_EQ(0u, screen.find(std::string("\x1b[93m") + std::string(kBanner1)))
      << screen;
  EXPECT_EQ("93", ColourBefore(screen, kBanner2)) << screen;
  std::string later = ColourBefore(screen, kTotalsNotice);
  EXPECT_TRUE(later == "39" || later == "0" || later.empty()) << screen;
  EXPECT_EQ(std::string::npos, screen.find("\x1b[", screen.find(kTotalsNotice)))
      << screen;
}

TEST_F(TerminalRun, NoColourWhenTheEnvironmentSaysSo) {
  struct Case {
    std::string term, setting;
    bool colour;
  };
  const Case kCases[] = {
      {"screen", "NO_COLOR=1", false},
      {"dumb", "", false},
      // An empty NO_COLOR asks for nothing.
      {"screen", "NO_COLOR=", true},
      {"a-name-no-database-knows", "", true},
  };
  for (const Case& c : kCases) {
    ScopedTempDir folder;
    Launch launch{.term = c.term};
    if (!c.setting.empty())
      launch.environment.push_back(c.setting);
    TmuxRun run(folder, MakeBoard(folder, ManyAreas(1)), launch);
    ASSERT_TRUE(run.WaitForEnd(kRunLimit));
    std::string screen = run.Screen(true);
    EXPECT_EQ(c.colour, screen.find("\x1b[") != std::string::npos)
        << "TERM=" << c.term << " " << c.setting << "\n"
        << screen;
    EXPECT_NE(std::string::npos, screen.find(kBanner1)) << screen;
  }
}

TEST_F(TerminalRun, ProgressKeepsToOneRow) {
  // From the top of a fresh screen and from the bottom of a full one, where
  // every line end scrolls.
  for (int fillLines : {0, 40}) {
    ScopedTempDir folder;
    TmuxRun run(folder, MakeBoard(folder, ManyAreas(300)),
                {.fillLines = fillLines});
    ASSERT_TRUE(run.WaitForEnd(kRunLimit));
    std::vector<std::string> rows = run.Rows();
    std::vector<std::string> expected = {
        std::string(kBanner1),
        std::string(kBanner2),
        "",
        std::string(kTotalsNotice),
        ClosingLine("0"),
        "are in the DISPLAY\\ directory.",
    };
    std::size_t first = fillLines == 0 ? 0 : rows.size() - 1 - expected.size();
    ASSERT_GE(rows.size(), first + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(expected[i], rows[first + i])
          << "row " << first + i + 1 << ", screen filled with " << fillLines
          << " lines";
    if (fillLines > 0) {
      EXPECT_EQ(std::to_string(fillLines), rows[first - 1]);
    }
  }
}

// On a terminal narrower than the progress line it is cut to the row and
// still rewritten in place, leaving no rows behind.
TEST_F(TerminalRun, ProgressStaysInPlaceOnANarrowTerminal) {
  TmuxRun run(folder_, MakeBoard(folder_, ManyAreas(300)), {.columns = 64});
  ASSERT_TRUE(run.WaitForEnd(kRunLimit));
  std::vector<std::string> rows = run.Rows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(kBanner2, rows[1]);
  EXPECT_EQ("", rows[2]);
  EXPECT_EQ(0u, rows[3].find(kTotalsNotice)) << rows[3];
  for (const std::string& row : rows)
    EXPECT_EQ(std::string::npos, row.find("Working on")) << row;
}

TEST_F(TerminalRun, ClosingLineWiderThanTheScreen) {
  // 69 bytes: on 64 columns the line goes on in the next row; on exactly 69
  // it fills its row, and the next line follows without an empty row. A lone
  // description without a line end is no area, so no progress line shows.
  const std::string closing = ClosingLine("1234");
  ASSERT_EQ(69u, closing.size());
  for (std::size_t columns : {64u, 69u}) {
    ScopedTempDir folder;
    TmuxRun run(folder, MakeBoard(folder, "Uploads"),
                {.arguments = {"1234"}, .columns = static_cast<int>(columns)});
    ASSERT_TRUE(run.WaitForEnd(kRunLimit));
    std::vector<std::string> rows = run.Rows();
    std::vector<std::string> expected = {closing.substr(0, columns)};
    if (closing.size() > columns)
      expected.push_back(closing.substr(columns));
    expected.push_back("are in the DISPLAY\\ directory.");
    std::size_t first = 0;
    while (first < rows.size() && !rows[first].starts_with("Done!"))
      ++first;
    ASSERT_GE(rows.size(), first + expected.size()) << run.Screen();
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(expected[i], rows[first + i]) << columns << " columns";
  }
}

// One description line and its CR LF: the progress line shows, then reading
// the fields fails with "Input past end of file".
constexpr std::string_view kFailingArea = "Uploads\r\n";
constexpr std::string_view kReportStart =
    "Input past end of file in module IRTALL   at address ";

TEST_F(TerminalRun, FailureReportWaitsForAKey) {
  TmuxRun run(folder_, MakeBoard(folder_, kFailingArea), {});
  ASSERT_TRUE(run.WaitForText(kHitAnyKey, kRunLimit)) << run.Screen();
  std::vector<std::string> rows = run.Rows();
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ("Working on file area 1 - Uploads", rows[3]);
  EXPECT_TRUE(rows[4].starts_with(kReportStart)) << rows[4];
  EXPECT_EQ(kReportStart.size() + 9, rows[4].size()) << rows[4];
  // The line on the standard error that says where, then the pause.
  EXPECT_TRUE(rows[5].starts_with("irtall: AREAS\\FAREA1.BBS")) << rows[5];
  auto pause = std::find(rows.begin() + 5, rows.end(), kHitAnyKey);
  ASSERT_NE(rows.end(), pause) << run.Screen();
  EXPECT_EQ("", *(pause - 1));
  std::size_t pauseRow = static_cast<std::size_t>(pause - rows.begin());
  // The pause holds the run until a key comes.
  EXPECT_FALSE(run.WaitForEnd(std::chrono::milliseconds(600)));
  run.PressKey("x");
  ASSERT_TRUE(run.WaitForEnd(kRunLimit));
  rows = run.Rows();
  EXPECT_EQ(kHitAnyKey, rows[pauseRow]) << "the key was echoed";
  EXPECT_TRUE(run.ModeRestored());
}

// SIGTERM meets the pause's own handler; SIGUSR1 only the run's clean-up,
// which the pause puts in.
TEST_F(TerminalRun, SignalDuringThePauseRestoresTheMode) {
  for (int signalNumber : {SIGTERM, SIGUSR1}) {
    SCOPED_TRACE("signal " + std::to_string(signalNumber));
    for (const char* left : {"pid", "mode_after", "status"})
      std::filesystem::remove(folder_ / left);
    TmuxRun run(folder_, MakeBoard(folder_, kFailingArea), {});
    ASSERT_TRUE(run.WaitForText(kHitAnyKey, kRunLimit)) << run.Screen();
    // Past the short pause before the wait, so the key mode is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run.Signal(signalNumber);
    ASSERT_TRUE(run.WaitForEnd(kRunLimit));
    EXPECT_TRUE(run.ModeRestored());
  }
}

TEST_F(TerminalRun, NoKeyPauseWithInputRedirected) {
  TmuxRun run(folder_, MakeBoard(folder_, kFailingArea),
              {.input = "< /dev/null"});
  ASSERT_TRUE(run.WaitForEnd(kRunLimit)) << run.Screen();
  std::string screen = run.Screen();
  EXPECT_NE(std::string::npos, screen.find(kReportStart)) << screen;
  EXPECT_EQ(std::string::npos, screen.find(kHitAnyKey)) << screen;
}

// A warning met while the progress line is shown goes on the row below
// it, not on its end.
TEST_F(TerminalRun, AWarningStartsARowOfItsOwn) {
  TmuxRun run(
      folder_,
      MakeBoard(folder_, "Lost\r\n1\r\nNONE\\\r\nFound\r\n1\r\nUPL\\\r\n"),
      {.input = "< /dev/null"});
  ASSERT_TRUE(run.WaitForEnd(kRunLimit)) << run.Screen();
  std::vector<std::string> rows = run.Rows();
  ASSERT_GE(rows.size(), 6u) << run.Screen();
  EXPECT_EQ("Working on file area 1 - Lost", rows[3]) << run.Screen();
  EXPECT_TRUE(rows[4].starts_with(
      "irtall: warning [missing-folder]: area 1 (Lost): NONE\\FILES.BBS"))
      << run.Screen();
}

// A standard error that goes elsewhere gets no line break of the
// terminal's.
TEST_F(TerminalRun, AWarningToAFileStartsItsFirstLine) {
  std::filesystem::path errors = folder_ / "errors.txt";
  TmuxRun run(folder_, MakeBoard(folder_, "Lost\r\n1\r\nNONE\\\r\n"),
              {.input = "< /dev/null 2>" + errors.string()});
  ASSERT_TRUE(run.WaitForEnd(kRunLimit)) << run.Screen();
  EXPECT_TRUE(ReadFile(errors).starts_with("irtall: warning [missing-folder]"))
      << ReadFile(errors);
}

TEST_F(TerminalRun, DescriptionsShowAsCodePage437) {
  struct Case {
    std::string description, shown;
  };
  // Control bytes show as their PC glyphs, so a description cannot clear the
  // screen, ring the bell or move the cursor.
  const Case kCases[] = {
      {"Caf\x82 \xB0\xB1\xB2 \x84\xE1", "Café ░▒▓ äß"},
      {"\x1b[2J\x07\x08\x01 Up", "←[2J•◘☺ Up"},
  };
  for (const Case& c : kCases) {
    ScopedTempDir folder;
    TmuxRun run(folder, MakeBoard(folder, c.description + "\r\n"),
                {.input = "< /dev/null"});
    ASSERT_TRUE(run.WaitForEnd(kRunLimit)) << run.Screen();
    std::vector<std::string> rows = run.Rows();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(kBanner1, rows[0]);
    EXPECT_EQ("Working on file area 1 - " + c.shown, rows[3]);
  }
}

// A bulletin of 13 rows fills the 25 rows of the screen and ends with an
// empty line: its line end scrolled the box's top line away.
TEST_F(TerminalRun, ShowKeepsAFullScreenBulletinInPlace) {
  std::string board = MakeBoard(folder_, ManyAreas(13));
  TmuxRun made(folder_, board, {.arguments = {"--batch", "7"}});
  ASSERT_TRUE(made.WaitForEnd(kRunLimit)) << made.Screen();
  std::string colour = board + "/DISPLAY/BULL7.ANS";
  std::string bytes = ReadFile(colour);
  ASSERT_EQ(26, std::count(bytes.begin(), bytes.end(), '\n'));
  ScopedTempDir other;
  TmuxRun run(other, board, {.arguments = {"--show", colour}});
  ASSERT_TRUE(run.WaitForEnd(kRunLimit)) << run.Screen();
  std::vector<std::string> rows = run.Rows();
  ASSERT_GE(rows.size(), 25u) << run.Screen();
  EXPECT_TRUE(rows[0].starts_with("\u2554\u2550")) << run.Screen();
  EXPECT_EQ("", rows[4]);
  EXPECT_TRUE(rows[5].starts_with("Area#")) << run.Screen();
  EXPECT_TRUE(rows[23].starts_with("This list was created on")) << rows[23];
}

}  // namespace
}  // namespace irtall
