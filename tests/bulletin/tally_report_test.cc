// SPDX-License-Identifier: MIT
#include "bulletin/tally_report.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "bulletin/columns.h"

namespace irtall::bulletin {
namespace {

// Two areas, one without a row, with texts that need escaping everywhere.
constexpr AreaTally kTally{3, 9007199254740993};
const ReportArea kAreas[] = {
    {.number = 1,
     // "Caf\xC3\xA9 \"Corner\" \\ \xE2\x94\x82" in code page 437.
     .description = "Caf\x82 \"Corner\" \\ \xB3",
     .listName = "FILES\\TEXT\\FILES.BBS",
     .hostPath = "/srv/bbs/files/text\xFF/FILES.BBS",
     .tally = &kTally},
    {.number = 2,
     .description = "CD-ROM",
     .listName = "E:\\\x8EPFEL\\FILES.BBS",
     .hostPath = "",
     .tally = nullptr,
     .reasonName = "no-row",
     .reasonText = "its drive E: is not mapped"},
};
constexpr GrandTotals kTotals{3, 9007199254740993};
const host::Moment kGenerated{
    .seconds = 763679265, .local = {1994, 3, 14, 21, 7, 45, 0}, .utcOffset = 0};

std::string Joined(const std::vector<std::string_view>& pieces) {
  std::string joined;
  for (std::string_view piece : pieces)
    joined.append(piece);
  return joined;
}

// The JSON of `areas`, spilled as it is made when `spilled` is given.
std::string Json(std::span<const ReportArea> areas,
                 std::string* spilled = nullptr) {
  TextBlocks::Spill spill;
  if (spilled != nullptr)
    spill = [spilled](std::string_view bytes) { spilled->append(bytes); };
  JsonReport json({.folder = "/srv/bbs \"main\"", .bulletin = "7"}, spill);
  for (const ReportArea& area : areas)
    json.AddArea(area);
  json.AddWarning("line-ends", 1, "area 1 (x): LF");
  json.AddWarning("lookup", 0, "two names");
  std::string rest = Joined(json.Finish(kTotals, {}));
  return json.Head(kGenerated) + (spilled != nullptr ? *spilled : "") + rest;
}

std::string Page(std::string_view bulletin,
                 std::span<const ReportArea> areas = kAreas) {
  WebPage page("7");
  page.AddBulletin(bulletin);
  for (const ReportArea& area : areas)
    page.AddArea(area);
  return Joined(page.Finish(kTotals, kGenerated));
}

std::string Metrics(std::span<const std::string_view> warnings) {
  MetricsReport metrics;
  for (const ReportArea& area : kAreas)
    metrics.AddArea(area);
  for (std::string_view name : warnings)
    metrics.AddWarning(name);
  return Joined(metrics.Finish(kTotals, kGenerated));
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(JsonReport, WritesEveryFieldExactlyAndEscaped) {
  std::string json = Json(kAreas);
  for (
      std::string_view part : {
          R"("schema": 1)",
          R"("mode": "run")",
          R"("folder": "/srv/bbs \"main\"")",
          R"("generated": "1994-03-14T21:07:45+00:00")",
          R"("generated_seconds": 763679265)",
          // Past 2^53, where a double would give ...992.
          R"("bytes": 9007199254740993)",
          // A byte of a host path that is no UTF-8 becomes U+FFFD.
          "\"description\": \"Caf\xC3\xA9 \\\"Corner\\\" \\\\ \xE2\x94\x82\"",
          "\"host_path\": \"/srv/bbs/files/text\xEF\xBF\xBD/FILES.BBS\"",
          // A DOS name's byte past 127 became U+FFFD.
          "\"list\": \"E:\\\\\xC3\x84PFEL\\\\FILES.BBS\"",
          R"("host_path": null, "row": false, "reason": {"name": "no-row", "text": "its drive E: is not mapped"})",
          R"("totals": {"rows": 1, "files": 3, "bytes": 9007199254740993})",
          R"({"name": "line-ends", "area": 1, "text": "area 1 (x): LF"})",
          R"({"name": "lookup", "area": null, "text": "two names"})",
          R"("failures": [])",
      })
    EXPECT_TRUE(Has(json, part)) << part << "\n" << json;
}

// Many areas fill many blocks; spilled or kept, the text is the same, one
// area a line.
TEST(JsonReport, MakesTheSameTextAcrossBlocksSpilledOrNot) {
  std::vector<ReportArea> areas;
  for (std::int32_t number = 1; number <= 5000; ++number) {
    ReportArea area = kAreas[number % 2];
    area.number = number;
    areas.push_back(area);
  }
  std::string kept = Json(areas);
  std::string spilled;
  EXPECT_EQ(kept, Json(areas, &spilled));
  EXPECT_GT(spilled.size(), 64u * 1024);
  std::size_t lines = 0;
  for (std::size_t at = kept.find("\n    {\"number\": ");
       at != std::string::npos; at = kept.find("\n    {\"number\": ", at + 1))
    ++lines;
  EXPECT_EQ(5000u, lines);
  EXPECT_TRUE(Has(kept, "{\"number\": 5000, \"description\": \"Caf"));
  EXPECT_TRUE(Has(kept, "\"bytes\": 9007199254740993}\n  ],\n  \"totals\""));
}

TEST(IsoTime, GivesTheZoneEitherSideOfUtc) {
  host::Moment moment{.seconds = 0, .local = {2026, 1, 2, 3, 4, 5, 0}};
  moment.utcOffset = -(5 * 3600 + 30 * 60);
  EXPECT_EQ("2026-01-02T03:04:05-05:30", IsoTime(moment));
  moment.utcOffset = 3600;
  EXPECT_EQ("2026-01-02T03:04:05+01:00", IsoTime(moment));
}

// The bulletin's screen, between <pre ...> and </pre>.
std::string Screen(std::string_view bulletin) {
  std::string page = Page(bulletin);
  std::size_t start = page.find('>', page.find("<pre")) + 1;
  return page.substr(start, page.find("</pre>") - start);
}

TEST(WebPage, PaintsTheBulletinAsTheScreenShowsIt) {
  struct {
    std::string_view bulletin, screen;
  } const cases[] = {
      // The board's clear-screen line shows nothing.
      {"@CLS@\r\nA\r\n", "A\n"},
      // Bold makes the colour bright; 0 goes back to grey on black.
      {"\x1b[1;34m\xC9\xCD\x1b[0;32mx\x1b[0my\r\n",
       "<span class=\"f9\">\xE2\x95\x94\xE2\x95\x90</span>"
       "<span class=\"f2\">x</span>y\n"},
      {"\x1b[33;44mA\x1b[7mB\r\n",
       "<span class=\"f6 b1\">A</span><span class=\"f1 b6\">B</span>\n"},
      // What the terminal would not act upon is shown, never obeyed.
      {"<&>\x1b[2J\r\n", "&lt;&amp;&gt;\xE2\x86\x90[2J\n"},
      {"\x1b[38;5;1mA\r\n", "\xE2\x86\x90[38;5;1mA\n"},
      // An empty code is 0.
      {"\x1b[1;34mA\x1b[mB\r\n", "<span class=\"f9\">A</span>B\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.screen, Screen(c.bulletin))
        << testing::PrintToString(c.bulletin);
  // A sequence of 64 bytes is obeyed, a longer one shown.
  EXPECT_EQ("A\n", Screen("\x1b[" + std::string(61, ';') + "mA\r\n"));
  EXPECT_EQ("\xE2\x86\x90[" + std::string(62, ';') + "mA\n",
            Screen("\x1b[" + std::string(62, ';') + "mA\r\n"));
  // Past column 80 a row goes on at the start of the next.
  EXPECT_EQ(std::string(80, 'x') + "\nyy\n",
            Screen(std::string(80, 'x') + "yy\r\n"));
}

// The page takes the bulletin a few lines at a time, as the run writes
// them: the screen is the same as from the bulletin whole.
TEST(WebPage, PaintsTheSameScreenFromTheLinesInTurn) {
  const std::string bulletin =
      "@CLS@\r\n\x1b[1;34m\xC9\xCD\r\n\x1b[33;44mA\x1b[7mB\r\n" +
      std::string(85, 'x') + "\r\n\x1b[2Jy\r\n";
  WebPage page("7");
  for (std::size_t at = 0; at < bulletin.size();) {
    std::size_t end = bulletin.find('\n', at) + 1;
    page.AddBulletin(std::string_view(bulletin).substr(at, end - at));
    at = end;
  }
  for (const ReportArea& area : kAreas)
    page.AddArea(area);
  EXPECT_EQ(Page(bulletin), Joined(page.Finish(kTotals, kGenerated)));
}

TEST(WebPage, HasTheFiguresAsATableAndNothingFromOutside) {
  std::string page = Page("A\r\n");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(Has(page,
                  "<td class=\"d\">Caf\xC3\xA9 &quot;Corner&quot; \\ "
                  "\xE2\x94\x82</td><td class=\"n\">3</td>"
                  "<td class=\"n\">9,007,199,254,740,993</td>"))
      << page;
  // The area without a row has none in the table either.
  EXPECT_FALSE(Has(page, "CD-ROM"));
  EXPECT_TRUE(Has(page, "<time datetime=\"1994-03-14T21:07:45+00:00\">"));
  for (std::string_view outside :
       {"<script", "src=", "href=", "url(", "@import"})
    EXPECT_FALSE(Has(page, outside)) << outside;
}

// The byte counts of the table are the bulletin's column, without its
// blanks.
TEST(WebPage, WritesTheBytesAsTheBulletinsColumn) {
  for (std::int64_t bytes :
       {0LL, 999LL, 1000LL, 999999LL, 1000000LL, 12345678LL, 123456789LL,
        9007199254740993LL, -5LL, -1234LL, -12345678LL}) {
    AreaTally tally{1, bytes};
    ReportArea area = kAreas[0];
    area.tally = &tally;
    std::string column = BytesColumn(bytes);
    column.erase(0, column.find_first_not_of(' '));
    EXPECT_TRUE(Has(Page("A\r\n", {&area, 1}),
                    "<td class=\"n\">" + column + "</td></tr>"))
        << bytes;
  }
}

TEST(MetricsReport, EscapesLabelsAndCountsWarningsByName) {
  constexpr std::string_view kWarnings[] = {"lookup", "line-ends", "line-ends"};
  std::string metrics = Metrics(kWarnings);
  EXPECT_TRUE(Has(metrics,
                  "irtall_area_bytes{area=\"1\",description=\"Caf\xC3\xA9 "
                  "\\\"Corner\\\" \\\\ \xE2\x94\x82\"} 9007199254740993\n"));
  EXPECT_FALSE(Has(metrics, "area=\"2\""));
  EXPECT_TRUE(Has(metrics, "irtall_warnings{name=\"line-ends\"} 2\n"));
  EXPECT_TRUE(Has(metrics, "irtall_warnings{name=\"lookup\"} 1\n"));
  EXPECT_TRUE(Has(metrics, "irtall_last_run_success 1\n"));
  EXPECT_TRUE(Has(metrics,
                  "# TYPE irtall_total_bytes gauge\n"
                  "irtall_total_bytes 9007199254740993\n"));
}

TEST(FailedRunMetrics, KeepsTheLastGoodFiguresAndSaysTheRunFailed) {
  std::string good = Metrics({});
  host::Moment later{.seconds = 763700000};
  std::string failed = FailedRunMetrics(good + "other_metric 1\n", later);
  std::string expected = good.substr(0, good.find("# HELP irtall_last_run_"));
  EXPECT_TRUE(failed.starts_with(expected)) << failed;
  EXPECT_EQ(failed.substr(expected.size()),
            "# HELP irtall_last_run_timestamp_seconds When the last run "
            "ended, good or failed, in seconds since 1970-01-01 UTC.\n"
            "# TYPE irtall_last_run_timestamp_seconds gauge\n"
            "irtall_last_run_timestamp_seconds 763700000\n"
            "# HELP irtall_last_run_success 1 when the last run wrote its "
            "bulletins, 0 when it failed.\n"
            "# TYPE irtall_last_run_success gauge\n"
            "irtall_last_run_success 0\n");
  // A second failure changes only the status again; with no old file
  // there is only the status.
  EXPECT_EQ(failed, FailedRunMetrics(failed, later));
  EXPECT_EQ(failed.substr(expected.size()), FailedRunMetrics("", later));
}

}  // namespace
}  // namespace irtall::bulletin
