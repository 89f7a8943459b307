// SPDX-License-Identifier: MIT
#include "support/file_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/drive_map.h"
#include "test_util.h"

namespace irtall::support {
namespace {

using testing_util::ExpectFailure;

// Checks how DOS-style names are turned into full upper-case paths with a drive, or refused with a
// failure number. ResolveNameAgainst takes the drive and directory as arguments and reports
// through the struct it returns, so a table and a sweep over byte values can test it with no
// setup. ResolveName takes both from the state InitialiseDrives leaves and raises its failures, so
// its test has to set the drives first.
struct ResolveCase {
  std::string_view name;
  std::string_view expected;  // the resolved name, or "" when refused
  FailureNumber failure = FailureNumber::None;
};

constexpr FailureNumber kBad = FailureNumber::BadFileName;

// Against the current drive C: and the current directory \HOST.
constexpr ResolveCase kResolveCases[] = {
    {"AREAS\\FAREA1.BBS", "C:\\HOST\\AREAS\\FAREA1.BBS"},
    {"display\\bull0.ans", "C:\\HOST\\DISPLAY\\BULL0.ANS"},
    {"D:\\DL\\UPL\\FILES.BBS", "D:\\DL\\UPL\\FILES.BBS"},
    {"DISPLAY\\BULL12345.ANS", "", kBad},
    {"DISPLAY\\BULL1234.ANS", "C:\\HOST\\DISPLAY\\BULL1234.ANS"},
    {"..\\X.TXT", "C:\\X.TXT"},
    {"DISPLAY\\BULL?.ANS", "", kBad},
    {"DISPLAY\\BULL*.ANS", "", kBad},
    {"DISPLAY\\BULL1.5.ANS", "", kBad},
    {"UPLOADS2024", "C:\\HOST\\UPLOADS2.024"},
    {"README.TEXT", "C:\\HOST\\README.TEX"},
    {"BULL 0.ANS", "C:\\HOST\\BULL 0.ANS"},
    {"DISPLAY/BULL0.ANS", "C:\\HOST\\DISPLAY\\BULL0.ANS"},
    {"/AREAS\\SUB/X", "C:\\AREAS\\SUB\\X"},
    {"\\", "C:\\"},
    {"c:x", "C:\\HOST\\X"},
    {"d:x", "D:\\X"},
    {".\\A\\.\\B", "C:\\HOST\\A\\B"},
    {"A\\..\\B", "C:\\HOST\\B"},
    {"\\..\\X", "", kBad},
    {"..\\..\\X", "", kBad},
    {".X", "", kBad},
    {"..X", "", kBad},
    {"...", "", kBad},
    {"A\\...\\B", "", kBad},
    {"A\\\\B", "", kBad},
    {"AREAS\\", "", kBad},
    {"C:", "", kBad},
    {"1:X", "", kBad},
    {"A:B:C", "", kBad},
    {"", "", FailureNumber::BadFileNameOrNumber},
    // 128 characters, then 129.
    {"C:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA"
     "\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA",
     "C:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA"
     "\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA"},
    {"C:\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA"
     "\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAAAAA\\AAAAA.AAA",
     "", kBad},
};

TEST(ResolveNameAgainst, ResolvesOrRefuses) {
  for (const ResolveCase& c : kResolveCases) {
    // Drive and directory fill in what a name leaves out: "c:x" becomes C:\HOST\X, but "d:x"
    // becomes D:\X, since \HOST is the directory of C alone.
    ResolvedName resolved = ResolveNameAgainst(c.name, 'C', "\\HOST");
    EXPECT_EQ(static_cast<int>(c.failure), static_cast<int>(resolved.failure))
        << testing::PrintToString(c.name);
    EXPECT_EQ(c.expected, resolved.name) << testing::PrintToString(c.name);
  }
}

TEST(ResolveNameAgainst, RefusesExactlyTheForbiddenBytes) {
  // The length 13 counts the characters listed and leaves out the closing NUL, which is tested on
  // its own after the loop.
  const std::string refused{"\"+,:;<=>[]|*?", 13};
  for (int code = 1; code < 256; ++code) {
    char byte = static_cast<char>(code);
    if (byte == '.' || byte == '\\' || byte == '/')
      continue;
    // With two letters in front, a colon cannot pass for the one after a drive letter, as it would
    // in "A:C".
    std::string name = std::string("AB") + byte + "C";
    // The control range is tested on the int: where char is signed, bytes from 0x80 up are
    // negative and would wrongly count as below 0x20.
    bool expectRefused = code < 0x20 || refused.find(byte) != std::string::npos;
    ResolvedName resolved = ResolveNameAgainst(name, 'C', "\\");
    EXPECT_EQ(expectRefused, resolved.failure == FailureNumber::BadFileName)
        << "byte " << code;
  }
  // The explicit length keeps the NUL and the B; without it the string would end after "A", a
  // valid name.
  EXPECT_EQ(FailureNumber::BadFileName,
            ResolveNameAgainst(std::string("A\0B", 3), 'C', "\\").failure);
}

TEST(ResolveName, UsesTheCurrentDriveAndDirectoryAndRaises) {
  testing_util::ScopedTempDir temp;
  std::filesystem::create_directories(temp / "board");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // Both spellings of each letter go, so that no such variable from the tester's own environment
    // is present when the drives are set.
    unsetenv((std::string("IRTALL_DRIVE_") + letter).c_str());
    unsetenv(
        (std::string("IRTALL_DRIVE_") + static_cast<char>(letter - 'A' + 'a'))
            .c_str());
  }
  // An empty result means success. The working folder lies inside the folder of C, which makes the
  // current directory \BOARD.
  ASSERT_EQ(std::nullopt,
            host::InitialiseDrives({.drives = {{'C', temp.path()}},
                                    .workingFolder = temp / "board"}));
  EXPECT_EQ("C:\\BOARD\\AREAS\\FAREA1.BBS", ResolveName("areas\\farea1.bbs"));
  ExpectFailure(FailureNumber::BadFileNameOrNumber, [] { ResolveName(""); });
  ExpectFailure(FailureNumber::BadFileName, [] { ResolveName("BULL?.ANS"); });
  // The drives outlive this test, so they are set anew before temp removes its folder.
  host::InitialiseDrives({});
}

}  // namespace
}  // namespace irtall::support
