// SPDX-License-Identifier: MIT
#include "bulletin/audit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace irtall::bulletin {
namespace {

struct LayoutCase {
  const char* what;
  std::vector<std::string> lines;
  std::string expected;  // the line for NEW.ZIP of 1234 bytes, 1994-07-05
};

// Columns count from 1. The size ends in column 21 in every result; the date starts in column 23
// after the dotted list and in 24 after the one with slashes, where the nine-digit size runs
// through column 22.
const LayoutCase kLayoutCases[] = {
    {"no entries: the sample board's columns",
     {},
     "NEW.ZIP          1234  07-05-94"},
    {"the date where most entries have it, with their separator",
     {"A.ZIP              12 24.12.93 Spiel",
      "B.ZIP              12 01.02.93 Spiel",
      "C.ZIP              12  03-04-93 odd one"},
     "NEW.ZIP          1234 07.05.94"},
    {"a size too wide for its field pushes the date on",
     {"A.ZIP        123456789 01/02/93 Long"},
     "NEW.ZIP          1234  07/05/94"},
    {"entries without a date get none",
     {"A.ZIP              12  An archive"},
     "NEW.ZIP          1234"},
};

TEST(AuditLayout, AnEntryLineTakesTheListsOwnColumns) {
  for (const LayoutCase& c : kLayoutCases)
    EXPECT_EQ(c.expected,
              EntryLineFor(LayoutOf(c.lines), "NEW.ZIP", 1234, {1994, 7, 5}))
        << c.what;
}

TEST(AuditLayout, WithSizePutsTheSizeInColumns14To21Only) {
  // The new size is right-aligned in the field: 11 takes columns 20 and 21, blanks replace the
  // other digits of 52387, and the date stays at column 24.
  EXPECT_EQ("A.ZIP              11  01-28-93  Text",
            WithSize("A.ZIP           52387  01-28-93  Text", 11));
  // A line that ends before the field is padded to hold it.
  EXPECT_EQ("A.ZIP               7", WithSize("A.ZIP", 7));
}

}  // namespace
}  // namespace irtall::bulletin
