// SPDX-License-Identifier: MIT
#include "bulletin/layout.h"

#include <cstdio>
#include <string_view>

#include "support/text_output.h"

namespace irtall::bulletin {

namespace {

using support::PrintLine;

constexpr int kColour = kColourBulletinFile;
constexpr int kPlain = kPlainBulletinFile;

// Code page 437 bytes: ╔ ╗ ╚ ╝ ═ ║ ■.
#define IRTALL_FRAME "\xBA"
// A macro, so that the byte joins the neighbouring literals at compile time. It stands in a
// literal of its own because a hex escape takes in every hex digit that follows it.
#define IRTALL_SQUARE "\xFE"

constexpr std::string_view kClearScreen = "@CLS@";
constexpr std::string_view kTitleLine1 =
    IRTALL_FRAME " " IRTALL_SQUARE
                 "      Item Rack TALLyworks    V1.0H/082893    by Orrin "
                 "Tesselbrak       " IRTALL_SQUARE " " IRTALL_FRAME;
constexpr std::string_view kTitleLine2 = IRTALL_FRAME
    "                  bulletin generator for Quillnetix 1.25a           "
    "        " IRTALL_FRAME;
constexpr std::string_view kHeading =
    "Area#     Description                                  Files          "
    "Bytes";
constexpr std::string_view kRule =
    "-----     -----------------------------------------   ------     "
    "----------";
constexpr std::string_view kTotalsRule =
    "                                                   ---------  "
    "-------------";
// The blanks after the label are layout: WriteTotalsBlock prints the totals' columns straight
// after this text and puts nothing between.
constexpr std::string_view kTotalsLabel =
    "          Totals:                                  ";

#undef IRTALL_FRAME
#undef IRTALL_SQUARE

// 76 bars between two corners make 78 characters, the width of the title lines, whose right frame
// stands at position 78.
std::string BoxLine(char left, char right) {
  return left + std::string(76, '\xCD') + right;
}

struct Insertion {
  std::size_t position;  // the entry goes before this character (from 1)
  int entry;
};

// Copies `line` with colour sequences put in. Positions count in the uncoloured line, so they do
// not shift as sequences go in, and they must ascend from 1: each copy runs from the last
// insertion to the next, and a smaller position would make that length wrap around. With {2, 4}
// first, one character is copied, then colours[4], and `from` becomes 1.
std::string WithEntries(std::string_view line, const ColourTable& colours,
                        std::initializer_list<Insertion> insertions) {
  std::string coloured;
  std::size_t from = 0;
  for (const Insertion& insertion : insertions) {
    coloured.append(line.substr(from, insertion.position - 1 - from));
    coloured += colours[static_cast<std::size_t>(insertion.entry)];
    from = insertion.position - 1;
  }
  coloured.append(line.substr(from));
  return coloured;
}

// A null `colours` picks the plain wording. In colour, the name alone is in colours[4], so
// colours[1] is sent again before the full stop.
void WriteFooter(int file, const ColourTable* colours) {
  std::string date = DateText(host::ReadClock());
  std::string time = TimeText(host::ReadClock());
  if (colours != nullptr)
    PrintLine(file,
              {(*colours)[1], "This list was created on ", date, " at ", time,
               " by ", (*colours)[4], "IRTALL", (*colours)[1], "."});
  else
    PrintLine(file,
              {"This list was created on ", date, " at ", time, " by IRTALL."});
  PrintLine(file, {""});
}

}  // namespace

ColourTable BuildColourTable() {
  // The ESC byte is added below. As ANSI attributes these are bold blue, yellow and green, normal
  // green, then bold white, red and cyan; the list needs an entry for each place in the table.
  static constexpr std::string_view kSequences[] = {
      "[1;34m", "[1;33m", "[1;32m", "[0;32m", "[1;37m", "[1;31m", "[1;36m"};
  ColourTable table;
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = std::string(1, '\x1b').append(kSequences[i]);
  return table;
}

void WriteHeaderBlock(const ColourTable& colours) {
  const std::string top = BoxLine('\xC9', '\xBB');
  const std::string bottom = BoxLine('\xC8', '\xBC');
  PrintLine(kColour, {kClearScreen});
  PrintLine(kColour, {colours[0], top});
  // Entry 4 lights the squares and the capitals at 10, 15 and 20-23, entry 1 the text between,
  // entry 0 the right frame. The left frame needs none: colours[0], sent with the top line, still
  // holds.
  PrintLine(kColour, {WithEntries(kTitleLine1, colours,
                                  {{2, 4},
                                   {11, 1},
                                   {15, 4},
                                   {16, 1},
                                   {20, 4},
                                   {24, 1},
                                   {76, 4},
                                   {78, 0}})});
  PrintLine(kColour,
            {WithEntries(kTitleLine2, colours, {{2, 1}, {43, 6}, {78, 0}})});
  // No sequence is needed: colours[0], put in at position 78 of the line before, is still in
  // force.
  PrintLine(kColour, {bottom});
  PrintLine(kColour, {""});
  PrintLine(kColour, {colours[1], kHeading});
  PrintLine(kColour, {colours[2], kRule});

  // The same eight lines in the same order, without sequences; the empty view is the blank line.
  for (std::string_view line :
       {std::string_view(kClearScreen), std::string_view(top), kTitleLine1,
        kTitleLine2, std::string_view(bottom), std::string_view(), kHeading,
        kRule})
    PrintLine(kPlain, {line});
}

void WriteAreaRow(const ColourTable& colours, const RowColumns& row) {
  PrintLine(kColour, {colours[6], row.area, colours[0], row.description,
                      colours[5], row.files, row.bytes});
  PrintLine(kPlain, {row.area, row.description, row.files, row.bytes});
}

void WriteTotalsBlock(const ColourTable& colours, const TotalsColumns& totals) {
  PrintLine(kColour, {colours[1], kTotalsRule});
  PrintLine(kColour, {colours[2], kTotalsLabel, totals.files, totals.bytes});
  PrintLine(kColour, {""});
  PrintLine(kPlain, {kTotalsRule});
  PrintLine(kPlain, {kTotalsLabel, totals.files, totals.bytes});
  PrintLine(kPlain, {""});
}

void WriteFooterBlock(const ColourTable& colours) {
  WriteFooter(kColour, &colours);
  WriteFooter(kPlain, nullptr);
}

std::string DateText(const host::ClockReading& clock) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", clock.month, clock.day,
                clock.year);
  return text;
}

std::string TimeText(const host::ClockReading& clock) {
  int hours = clock.hours, minutes = clock.minutes, seconds = clock.seconds;
  // && keeps the increment for 50 hundredths and more: 12:34:59.49 stays 12:34:59, while
  // 12:34:59.50 carries to 12:35:00.
  if (clock.hundredths >= 50 && ++seconds == 60) {
    seconds = 0;
    // The hours are not wrapped: 23:59:59.50 reads 24:00:00 on the same day.
    if (++minutes == 60) {
      minutes = 0;
      ++hours;
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, seconds);
  return text;
}

}  // namespace irtall::bulletin
