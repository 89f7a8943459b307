// SPDX-License-Identifier: MIT
// Whole runs of the sample board with --json, --html and --metrics, their
// files checked by the tools that read them: Python's jsonschema against the
// shipped schema, html5lib's strict parser, and promtool. A missing tool
// skips its test on a workstation and fails it in CI (CI set).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "folder_view.h"
#include "run/child_run.h"
#include "support/findings.h"
#include "test_util.h"

namespace irtall::testing_util {
namespace {

namespace fs = std::filesystem;

// The status stays -1 when the tool could not be started or did not end by itself, so a test for 0
// fails in those cases too.
struct ToolResult {
  int status = -1;
  std::string output;  // standard output and error together
};

// The command goes through the shell, and the redirection is added at its end, so it covers the
// last command in the line.
ToolResult RunTool(const std::string& command) {
  ToolResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return result;
  std::array<char, 4096> block;
  // Reading up to the end before pclose keeps a talkative tool from blocking on a full pipe while
  // the test waits for it.
  while (std::size_t count = std::fread(block.data(), 1, block.size(), pipe))
    result.output.append(block.data(), count);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Quotes a path for the shell, where blanks and other special characters then lose their meaning.
// The path must not hold a single quote itself.
std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Debian's own Python, where python3-jsonschema and python3-html5lib go.
constexpr const char* kPython = "/usr/bin/python3";

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// which has to be the test. The do-while makes it one statement. The probe must exit with 0 when
// the tool is there.
#define REQUIRE_TOOL(probe, what)                         \
  do {                                                    \
    if (RunTool(probe).status != 0) {                     \
      if (std::getenv("CI") != nullptr)                   \
        FAIL() << what << " is missing, and CI needs it"; \
      GTEST_SKIP() << what << " is missing";              \
    }                                                     \
  } while (false)

// Each test gets a fixture object of its own and so a fresh copy of the sample board, which it may
// change or delete from freely; the shipped example stays untouched.
class SampleBoard : public ::testing::Test {
 protected:
  SampleBoard() {
    fs::copy(IRTALL_SOURCE_DIR "/examples/board", board_.path(),
             fs::copy_options::recursive);
  }

  // Runs irtall inside the copied board under a fixed clock and in UTC, so that times in the
  // outputs do not depend on the machine or the day.
  RunResult Run(std::vector<std::string> arguments) const {
    std::map<std::string, std::string> environment = FixedClock();
    environment["TZ"] = "UTC";
    return RunIrtall({.arguments = std::move(arguments),
                      .directory = board_.path(),
                      .environment = environment});
  }

  // Lets a test write *this / "b.html" for a path inside its board.
  std::string operator/(std::string_view relative) const {
    return board_ / relative;
  }

  ScopedTempDir board_;
};

// "          Totals:     73     98,889,388" gives {"73", "98889388"}.
std::pair<std::string, std::string> TotalsOf(const std::string& plain) {
  std::size_t at = plain.find("Totals:");
  // Cut at the CR, so that the digits gathered below cannot come from a later line.
  std::string line = plain.substr(at, plain.find('\r', at) - at);
  std::string files, bytes;
  // The first blank ends "Totals:"; the next character that is no blank starts the file count,
  // which is taken as printed, up to the blank after it.
  std::size_t gap = line.find_first_not_of(' ', line.find(' ') + 1);
  std::size_t end = line.find(' ', gap);
  files = line.substr(gap, end - gap);
  // Keeping only digits drops the blanks and commas: "98,889,388" becomes 98889388, the way JSON
  // writes it.
  for (char c : line.substr(end))
    if (c >= '0' && c <= '9')
      bytes += c;
  return {files, bytes};
}

TEST_F(SampleBoard, JsonOnStandardOutputIsValidAndHasTheBulletinsTotals) {
  REQUIRE_TOOL(std::string(kPython) + " -c 'import jsonschema'",
               "python3-jsonschema");
  // "-" sends the JSON to the standard output in place of the usual screen text.
  RunResult run = Run({"--json", "-", "7"});
  ASSERT_EQ(0, run.status) << run.errors;
  // The standard output is the JSON alone; the warnings stay on stderr.
  EXPECT_TRUE(run.output.starts_with("{\n  \"schema\": 1,")) << run.output;
  EXPECT_NE(std::string::npos,
            run.errors.find("irtall: warning [unmapped-drive]: area 6 ("));
  WriteFile(*this / "tally.json", run.output);
  // First the syntax alone, so that a broken file is told apart from one that only departs from
  // the schema.
  ToolResult tool = RunTool(std::string(kPython) + " -m json.tool " +
                            Quoted(*this / "tally.json"));
  EXPECT_EQ(0, tool.status) << tool.output;
  // The first argument is the schema and the second the document. A failed validation raises an
  // exception, which makes Python exit with a status other than 0.
  tool = RunTool(std::string(kPython) +
                 " -c 'import json, sys, jsonschema; "
                 "jsonschema.validate(json.load(open(sys.argv[2])), "
                 "json.load(open(sys.argv[1])), "
                 "cls=jsonschema.Draft202012Validator)' " +
                 Quoted(IRTALL_SOURCE_DIR "/docs/irtall-tally.schema.json") +
                 " " + Quoted(*this / "tally.json"));
  EXPECT_EQ(0, tool.status) << tool.output;
  // Host paths as the host names them, whichever case the list has.
  for (std::string_view list :
       {"/files/uploads/files.bbs", "/files/util/FILES.BBS"})
    EXPECT_NE(std::string::npos,
              run.output.find("\"host_path\": \"" + board_.path() +
                              std::string(list) + "\""))
        << list;
  // The warnings and the reasons carry their names.
  EXPECT_NE(std::string::npos,
            run.output.find("\"row\": false, \"reason\": {\"name\": "
                            "\"unmapped-drive\", \"text\": "
                            "\"E:\\\\SIMTEL\\\\FILES.BBS: no row:"))
      << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("{\"name\": \"missing-folder\", \"area\": 10, "
                            "\"text\": \"area 10 (Sysop Only): "))
      << run.output;
  // The JSON and the bulletin come from the same run, so their totals must agree digit for digit.
  auto [files, bytes] = TotalsOf(ReadFile(*this / "DISPLAY/BULL7.ASC"));
  EXPECT_NE(std::string::npos,
            run.output.find("\"totals\": {\"rows\": 10, \"files\": " + files +
                            ", \"bytes\": " + bytes + "}"))
      << run.output;
}

// The page's screen, its tags taken out, reads as the plain bulletin.
std::string ScreenText(const std::string& page) {
  // Finds the end of the opening tag and not just "<pre>", since the tag may carry attributes.
  std::size_t start = page.find('>', page.find("<pre")) + 1;
  std::string screen = page.substr(start, page.find("</pre>") - start);
  std::string text;
  // A tag is skipped by moving i to its ">", an entity by moving i to its ";"; the loop's own step
  // then goes past that character.
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '<') {
      i = screen.find('>', i);
    } else if (screen[i] == '&') {
      std::size_t end = screen.find(';', i);
      std::string entity = screen.substr(i, end + 1 - i);
      // Three entities are told apart, and whatever else comes reads as a double quote. For "&lt;"
      // at 0 the semicolon is at 3, so four characters are taken and one is added.
      text += entity == "&lt;"    ? "<"
              : entity == "&gt;"  ? ">"
              : entity == "&amp;" ? "&"
                                  : "\"";
      i = end;
    } else {
      text += screen[i];
    }
  }
  return text;
}

TEST_F(SampleBoard, TheWebPageIsStrictHtmlWithTheBulletinsTextAndFigures) {
  REQUIRE_TOOL(std::string(kPython) + " -c 'import html5lib'",
               "python3-html5lib");
  RunResult run = Run({"--batch", "--html", *this / "b.html", "7"});
  ASSERT_EQ(0, run.status) << run.errors;
  // The strict parser raises an exception at the first parse error, so status 0 means that it met
  // none.
  ToolResult tool = RunTool(
      std::string(kPython) +
      " -c 'import sys, html5lib; "
      "html5lib.HTMLParser(strict=True).parse(open(sys.argv[1], \"rb\"))' " +
      Quoted(*this / "b.html"));
  EXPECT_EQ(0, tool.status) << tool.output;
  std::string page = ReadFile(*this / "b.html");
  std::string plain = ReadFile(*this / "DISPLAY/BULL7.ASC");
  // Builds the expected screen from the plain bulletin without its first line: CRs go, LFs stay,
  // and each other byte is converted by itself, as the bulletin has one byte to a character.
  std::string expected;
  for (char byte : plain.substr(plain.find("\r\n") + 2))
    if (byte == '\n')
      expected += byte;
    else if (byte != '\r')
      expected += support::HostText(std::string(1, byte));
  EXPECT_TRUE(SameBytes(expected, ScreenText(page)));
  auto [files, bytes] = TotalsOf(plain);
  EXPECT_NE(std::string::npos,
            page.find("<tfoot><tr><th scope=\"row\" colspan=\"2\">Totals</th>"
                      "<td class=\"n\">" +
                      files + "</td>"));
}

// The first run's files; then a run that fails (the DISPLAY folder gone)
// leaves the JSON and the page, and the metrics keep the figures but say
// that the run failed.
TEST_F(SampleBoard, MetricsPassPromtoolAndAFailedRunSaysSoKeepingTheFigures) {
  REQUIRE_TOOL("promtool --version", "promtool (Debian package prometheus)");
  // Both runs share these arguments, so the second, failing one aims at the very files the first
  // one wrote.
  const std::vector<std::string> arguments = {
      "--batch",        "--json",    *this / "t.json", "--html",
      *this / "b.html", "--metrics", *this / "m.prom", "7"};
  RunResult good = Run(arguments);
  ASSERT_EQ(0, good.status) << good.errors;
  std::string metrics = ReadFile(*this / "m.prom");
  ToolResult tool =
      RunTool("promtool check metrics <" + Quoted(*this / "m.prom"));
  EXPECT_EQ(0, tool.status) << tool.output;
  // promtool also prints advice about metrics it accepts, so its silence is asked for besides the
  // status.
  EXPECT_EQ("", tool.output);
  EXPECT_NE(std::string::npos,
            metrics.find("irtall_area_files{area=\"3\",description=\"Archivers "
                         "& Compression\"} 5\n"));
  EXPECT_NE(std::string::npos, metrics.find("irtall_last_run_success 1\n"));
  // Kept in memory now, to be compared after the failed run.
  const std::string json = ReadFile(*this / "t.json");
  const std::string page = ReadFile(*this / "b.html");

  // DISPLAY holds the first run's bulletins by now, so it has to go with its contents.
  fs::remove_all(*this / "DISPLAY");
  RunResult failed = Run(arguments);
  EXPECT_EQ(76, failed.status);
  EXPECT_EQ(json, ReadFile(*this / "t.json"));
  EXPECT_EQ(page, ReadFile(*this / "b.html"));
  std::string after = ReadFile(*this / "m.prom");
  // The figures are everything ahead of the metrics about the last run; only that last part may
  // change when a run fails.
  std::string figures =
      metrics.substr(0, metrics.find("# HELP irtall_last_run_"));
  EXPECT_TRUE(after.starts_with(figures)) << after;
  EXPECT_NE(std::string::npos, after.find("irtall_last_run_success 0\n"));
  // The rewritten file has to be valid too, not just hold the right lines.
  tool = RunTool("promtool check metrics <" + Quoted(*this / "m.prom"));
  EXPECT_EQ(0, tool.status) << tool.output;
  // Nothing else is left beside them.
  std::vector<std::string> left = ListTree(board_.path());
  // Only the first five names are compared. Capitals sort before small letters, so DISPLAY/ would
  // come third if the failed run had made it again.
  left.resize(5);
  EXPECT_EQ((std::vector<std::string>{"AREAS/", "AREAS/FAREA1.BBS", "b.html",
                                      "files/", "files/arc/"}),
            left);
}

TEST_F(SampleBoard, WithJsonOnStandardOutputAFailureIsToldOnStandardError) {
  fs::remove_all(*this / "DISPLAY");
  RunResult run = Run({"--batch", "--json", "-", "7"});
  EXPECT_EQ(76, run.status);
  // Whoever reads the standard output expects JSON, so it stays empty and the report goes to the
  // standard error, led by the program's name.
  EXPECT_EQ("", run.output);
  EXPECT_NE(std::string::npos,
            run.errors.find("irtall: Path not found in module IRTALL"))
      << run.errors;
}

TEST_F(SampleBoard, AFileThatCannotBeWrittenFailsTheRunAfterTheBulletins) {
  // The folder "none" does not exist, so the JSON cannot be written, while the metrics can.
  RunResult run = Run({"--batch", "--json", *this / "none/t.json", "--metrics",
                       *this / "m.prom", "7"});
  EXPECT_EQ(76, run.status);
  EXPECT_NE(std::string::npos, run.output.find("Done!"));
  EXPECT_NE(std::string::npos,
            run.errors.find("irtall: --json " + (*this / "none/t.json") +
                            ": cannot write it: No such file or directory; "
                            "the bulletins were written\n"))
      << run.errors;
  EXPECT_TRUE(PathExists(*this / "DISPLAY/BULL7.ANS"));
  // The metrics tell of the bulletins, which were written, so they say success although the exit
  // status is 76.
  EXPECT_NE(std::string::npos,
            ReadFile(*this / "m.prom").find("irtall_last_run_success 1\n"));
}

// A check's JSON has its rows, its warnings and its failures, and the
// check's report still goes to the standard output.
TEST_F(SampleBoard, TheJsonOfACheckHasItsFailures) {
  // "40000%" ends at column 21, the last of the size field, and is not a number.
  WriteFile(*this / "files/gfx/FILES.BBS",
            "PIC.GIF        40000% A picture\r\n");
  RunResult run = Run({"--check", "--json", *this / "c.json"});
  // 13 is BASIC's number for Type mismatch, the error such a size field raises.
  EXPECT_EQ(13, run.status) << run.errors;
  EXPECT_NE(std::string::npos, run.output.find("failure: "));
  std::string json = ReadFile(*this / "c.json");
  EXPECT_NE(std::string::npos, json.find("\"mode\": \"check\""));
  // JSON doubles each backslash of the DOS path, and the C++ literal doubles it once more.
  EXPECT_NE(std::string::npos,
            json.find("\"number\": 11, \"description\": \"Graphics & GIF "
                      "Viewers\", \"list\": \"FILES\\\\GFX\\\\FILES.BBS\""));
  EXPECT_NE(std::string::npos, json.find("\"row\": false, \"reason\": "
                                         "{\"name\": \"failure\""));
  // The line break and quote after the bracket show a list with at least one text in it.
  EXPECT_NE(std::string::npos, json.find("\"failures\": [\n    \""));
  // A check reads the lists but writes no bulletin, even with --json given.
  EXPECT_FALSE(PathExists(*this / "DISPLAY/BULL0.ANS"));
}

}  // namespace
}  // namespace irtall::testing_util
