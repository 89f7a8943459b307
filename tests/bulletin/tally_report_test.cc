// SPDX-License-Identifier: MIT
#include "bulletin/tally_report.h"

#include <gtest/gtest.h>

#include <string>

namespace irtall::bulletin {
namespace {

// Two areas, one without a row, with texts that need escaping everywhere.
TallyReport SmallReport() {
  TallyReport report;
  report.folder = "/srv/bbs \"main\"";
  report.bulletin = "7";
  report.generated = {.seconds = 763679265,
                      .local = {1994, 3, 14, 21, 7, 45, 0},
                      .utcOffset = 0};
  report.areas.push_back(
      {.number = 1,
       .description = "Caf\xC3\xA9 \"Corner\" \\ \xE2\x94\x82",
       .listName = "FILES\\TEXT\\FILES.BBS",
       .hostPath = "/srv/bbs/files/text\xFF/FILES.BBS",
       .tally = AreaTally{3, 9007199254740993},
       .reason = {}});
  report.areas.push_back({.number = 2,
                          .description = "CD-ROM",
                          .listName = "E:\\FILES.BBS",
                          .hostPath = "",
                          .tally = std::nullopt,
                          .reason = {"no-row", "its drive E: is not mapped"}});
  report.totals = {3, 9007199254740993};
  report.warnings.push_back({{"line-ends", "area 1 (x): LF"}, 1});
  report.warnings.push_back({{"lookup", "two names"}, 0});
  return report;
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(JsonText, WritesEveryFieldExactlyAndEscaped) {
  std::string json = JsonText(SmallReport());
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
          R"("host_path": null, "row": false, "reason": {"name": "no-row", "text": "its drive E: is not mapped"})",
          R"("totals": {"rows": 1, "files": 3, "bytes": 9007199254740993})",
          R"({"name": "line-ends", "area": 1, "text": "area 1 (x): LF"})",
          R"({"name": "lookup", "area": null, "text": "two names"})",
          R"("failures": [])",
      })
    EXPECT_TRUE(Has(json, part)) << part << "\n" << json;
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
  std::string page = HtmlPage(SmallReport(), bulletin);
  std::size_t start = page.find('>', page.find("<pre")) + 1;
  return page.substr(start, page.find("</pre>") - start);
}

TEST(HtmlPage, PaintsTheBulletinAsTheScreenShowsIt) {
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
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.screen, Screen(c.bulletin))
        << testing::PrintToString(c.bulletin);
  // Past column 80 a row goes on at the start of the next.
  EXPECT_EQ(std::string(80, 'x') + "\nyy\n",
            Screen(std::string(80, 'x') + "yy\r\n"));
}

TEST(HtmlPage, HasTheFiguresAsATableAndNothingFromOutside) {
  std::string page = HtmlPage(SmallReport(), "A\r\n");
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

TEST(MetricsText, EscapesLabelsAndCountsWarningsByName) {
  TallyReport report = SmallReport();
  report.warnings.push_back({{"line-ends", "area 2: LF"}, 2});
  std::string metrics = MetricsText(report);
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
  std::string good = MetricsText(SmallReport());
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
