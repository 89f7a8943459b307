// SPDX-License-Identifier: MIT
// The tally of a run (or a check) as the web and monitoring read it: the
// same figures as the bulletins, as JSON, as a web page of the colour
// bulletin, and as Prometheus metrics. Each text is made once, a part at a
// time as the run takes its areas, into blocks that the writing takes as
// they stand; writing them is the run's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/file_tally.h"
#include "host/clock.h"

namespace irtall::bulletin {

// Bytes made a part at a time into blocks that never move, so that growing
// copies nothing. With a spill, a full block is handed to it and used
// again, and the blocks hold only what has not been spilled.
class TextBlocks {
 public:
  using Spill = std::function<void(std::string_view)>;
  TextBlocks() = default;
  explicit TextBlocks(Spill spill) : spill_(std::move(spill)) {}
  TextBlocks(TextBlocks&&) = default;
  TextBlocks& operator=(TextBlocks&&) = default;

  // Room for `size` bytes at the end; Made says how far they were made.
  char* Room(std::size_t size) {
    if (static_cast<std::size_t>(limit_ - end_) < size)
      Grow(size);
    return end_;
  }
  void Made(char* end) { end_ = end; }
  void Append(std::string_view text);
  // What the blocks hold, in order, for a gathering write.
  void AddPieces(std::vector<std::string_view>& pieces) const;

 private:
  void Grow(std::size_t size);

  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // made, of a block before the last
    std::size_t capacity = 0;
  };
  Spill spill_;
  std::vector<Block> blocks_;  // the last is the one being made
  char* end_ = nullptr;
  char* limit_ = nullptr;
};

// One area as the run takes it from the walk; the views hold for the call.
struct ReportArea {
  std::int32_t number = 0;
  std::string_view description;      // code page 437, as the record has it
  std::string_view listName;         // the DOS name of its file list
  std::string_view hostPath;         // where that is on the host; "": none
  const AreaTally* tally = nullptr;  // none: the area has no row
  std::string_view reasonName;       // why it has none: a warning's name,
  std::string_view reasonText;       // and its text in UTF-8
};

// What the texts tell of the board.
struct ReportBoard {
  bool check = false;    // the tally of --check, not of a run
  std::string folder;    // the board's folder on the host
  std::string bulletin;  // the bulletin number, "7"
};

// The report as JSON, schema 1 (docs/irtall-tally.schema.json): UTF-8, one
// area a line, integers as their digits however large. The areas' part
// spills as it is made when `spill` is given; the head, which tells the
// moment of the footer, is made last.
class JsonReport {
 public:
  explicit JsonReport(ReportBoard board, TextBlocks::Spill spill = {});
  void AddArea(const ReportArea& area);
  // A warning said (`text` UTF-8, `area` 0 when of no one area).
  void AddWarning(std::string_view name, std::int32_t area,
                  std::string_view text);
  // The text after the head: the areas not spilled, then the rest.
  // `failures` are a check's, UTF-8.
  std::vector<std::string_view> Finish(
      const GrandTotals& totals, const std::vector<std::string>& failures);
  // The head, which goes before the areas: the board, with the moment of
  // the footer.
  std::string Head(const host::Moment& generated) const;

 private:
  ReportBoard board_;
  TextBlocks areas_;
  TextBlocks warnings_;
  std::string tail_;
  std::int64_t rows_ = 0;
  bool anyArea_ = false;
  bool anyWarning_ = false;
};

// What a caller's screen shows of a bulletin: cells of a foreground and a
// background colour, 80 to a row, as ANSI.SYS draws them, as HTML.
class ScreenPainter {
 public:
  // Paints whole lines of the bulletin (each with its line end) into `out`.
  void Paint(std::string_view lines, TextBlocks& out);
  // Closes what is open at the end of the bulletin.
  void End(TextBlocks& out);

 private:
  std::size_t Step(std::string_view text, TextBlocks& out);
  // The length of the SGR sequence at the start of `text` once its codes
  // are applied; 0 when there is none, or the screen would show it rather
  // than obey it.
  std::size_t ApplySgr(std::string_view text);
  void Apply(int code);
  std::size_t Cells(std::string_view text, TextBlocks& out);
  void CloseSpan(TextBlocks& out);

  int foreground_ = 7, background_ = 0;
  bool bold_ = false, reverse_ = false;
  int spanForeground_ = 7, spanBackground_ = 0;
  bool open_ = false;
  bool lineStart_ = true;
  std::size_t column_ = 0;
};

// A web page of the colour bulletin as a caller sees it, with the figures as
// a table. The page up to the end of the bulletin's screen spills as it is
// made when `spill` is given.
class WebPage {
 public:
  explicit WebPage(std::string_view bulletin, TextBlocks::Spill spill = {});
  // Whole lines of the colour bulletin, its bytes as written.
  void AddBulletin(std::string_view lines);
  void AddArea(const ReportArea& area);
  // The page's bytes not spilled, in order.
  std::vector<std::string_view> Finish(const GrandTotals& totals,
                                       const host::Moment& generated);

 private:
  std::string bulletin_;
  ScreenPainter painter_;
  TextBlocks screen_;
  TextBlocks rows_;
  std::string tail_;
};

// The report as Prometheus metrics, as node_exporter's textfile collector
// reads them, for a run that wrote its bulletins. The files' samples spill
// as they are made when `spill` is given.
class MetricsReport {
 public:
  explicit MetricsReport(TextBlocks::Spill spill = {});
  void AddArea(const ReportArea& area);
  void AddWarning(std::string_view name);
  // The metrics' bytes not spilled, in order.
  std::vector<std::string_view> Finish(const GrandTotals& totals,
                                       const host::Moment& generated);

 private:
  TextBlocks files_;
  TextBlocks bytes_;
  std::map<std::string, int, std::less<>> warnings_;
  std::string tail_;
};

// The metrics of a run that failed at `moment`: the last good figures of
// `oldMetrics` (a file this function made, or "") kept, and the run's status
// 0.
std::string FailedRunMetrics(std::string_view oldMetrics,
                             const host::Moment& moment);

// "1994-03-14T21:07:45+00:00".
std::string IsoTime(const host::Moment& moment);

}  // namespace irtall::bulletin
