// SPDX-License-Identifier: MIT
// Line ends counted in a block, as the LF check of a list counts them; the
// warnings' names.
#include "support/findings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace irtall::support {
namespace {

LineEnds OneByOne(const std::string& bytes) {
  LineEnds ends;
  for (char byte : bytes) {
    if (byte == '\x1a')
      break;
    ends.crs += byte == '\r' ? 1 : 0;
    ends.lfs += byte == '\n' ? 1 : 0;
  }
  return ends;
}

std::string Repeated(const std::string& piece, std::size_t size) {
  std::string bytes;
  while (bytes.size() < size)
    bytes += piece;
  bytes.resize(size);
  return bytes;
}

TEST(CountLineEnds, CountsAsOneByteAtATimeWould) {
  const std::string cases[] = {
      "",
      "\r\n",
      "no line end",
      Repeated("ab\n", 15),
      Repeated("ab\r\n", 16),
      Repeated("a\rb\n", 17),
      Repeated("\r\n\n\r", 33),
      "x\r\n\x1a\r\n\r\n",
      Repeated("\r\n", 40) + "\x1a" + Repeated("\n", 40),
      // Past the 255 rounds of sixteen bytes that a byte's count holds.
      Repeated("\r\n", 64 * 1024),
      Repeated("\n", 255 * 16 + 7),
      Repeated("\r", 2 * 255 * 16),
  };
  for (const std::string& bytes : cases) {
    LineEnds expected = OneByOne(bytes);
    LineEnds counted = CountLineEnds(bytes);
    EXPECT_EQ(expected.crs, counted.crs) << bytes.size() << " bytes";
    EXPECT_EQ(expected.lfs, counted.lfs) << bytes.size() << " bytes";
  }
}

// A sysop silences a warning by its name: every name is one of its own,
// is taken back to the warning, and is listed in the manual.
TEST(WarningNames, AreDistinctTakenBackAndDocumented) {
  std::ifstream manual(IRTALL_SOURCE_DIR "/docs/irtall.1");
  std::stringstream text;
  text << manual.rdbuf();
  std::set<std::string_view> names;
  for (int kind = 0; kind < kWarningKinds; ++kind) {
    auto warning = static_cast<Warning>(kind);
    std::string_view name = WarningName(warning);
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(SetOf(warning), WarningsNamed(name)) << name;
    EXPECT_NE(std::string::npos,
              text.str().find(".It Li " + std::string(name) + "\n"))
        << name << " is not in the manual";
  }
  EXPECT_EQ(kNoRowWarnings, WarningsNamed("no-row"));
  EXPECT_NE(std::string::npos, text.str().find(".It Li no-row\n"));
  EXPECT_EQ(0u, WarningsNamed("No-Row"));
}

}  // namespace
}  // namespace irtall::support
