// SPDX-License-Identifier: MIT
// Whole runs with the drives taken from a DOSBox configuration file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "run/board.h"

namespace irtall::testing_util {
namespace {

// A board as DOSBox has it: C: is dos/, the board is C:\BBS, D: is a folder
// with a blank in its name, whose uploads-2024 the board knows by DOSBox's
// short name UPLOAD~1; the configuration file lies beside them.
class EmulatorBoard : public ::testing::Test {
 protected:
  // Area 1 lies on D: under a short name, area 2 below the board's own directory, so the two rows
  // show separately whether the drive and the current directory were found. The host's names
  // differ in case from those the board uses.
  void SetUp() override {
    std::filesystem::create_directories(root_ / "dos/bbs/DISPLAY");
    // Runs start in this folder, which lies on neither mounted drive, so the board can be reached
    // only through the configuration file or an option.
    std::filesystem::create_directories(root_ / "elsewhere");
    // A record is three lines: the area's name, its number and its folder. A folder without a
    // drive letter is taken from the current directory, here C:\BBS.
    WriteFile(root_ / "dos/bbs/AREAS/FAREA1.BBS",
              "Uploads\r\n1\r\nD:\\UPLOAD~1\\\r\nUtilities\r\n2\r\n"
              "FILES\\UTIL\\\r\n");
    WriteFile(root_ / "bbs files/uploads-2024/files.bbs",
              EntryLine("NEW.ZIP", 1000) + "\r\n");
    WriteFile(root_ / "dos/bbs/files/util/FILES.BBS",
              EntryLine("PKZIP.EXE", 42) + "\r\n" + EntryLine("LIST.COM", 8) +
                  "\r\n");
    // The quotes keep "bbs files" one word; the last two lines make C:\BBS the current directory.
    SetConfig("mount c " + root_.path() + "/dos\nmount d \"" + root_.path() +
              "/bbs files\"\nc:\ncd \\bbs\n");
  }

  void SetConfig(const std::string& autoexec) {
    WriteFile(Config(), "[sdl]\nfullscreen=false\n\n[autoexec]\n" + autoexec);
  }
  std::string Config() const { return root_ / "dosbox.conf"; }

  // Gives each run the same clock, so that two bulletins can be compared byte for byte. emplace
  // keeps a SOURCE_DATE_EPOCH that the caller passed.
  RunResult Run(std::vector<std::string> arguments,
                std::map<std::string, std::string> environment = {}) const {
    environment.emplace("SOURCE_DATE_EPOCH", "763679265");
    return RunIrtall({.arguments = std::move(arguments),
                      .directory = root_ / "elsewhere",
                      .environment = std::move(environment)});
  }

  // Reads bulletin 7, so a run whose result is looked at here has to be given "7".
  std::string Plain() const {
    return ReadFile(root_ / "dos/bbs/DISPLAY/BULL7.ASC");
  }

  ScopedTempDir root_;
};

// A plain search for a part of the text: `row` may be the start of a row or only its figures, and
// it need not end at a line's end.
bool HasRow(const std::string& plain, const std::string& row) {
  return plain.find(row) != std::string::npos;
}

// Three runs name the same file by the option, by the variable, and by the option with a useless
// variable beside it.
TEST_F(EmulatorBoard, TheBoardIsFoundWhereDosboxStartsIt) {
  RunResult run = Run({"--dosbox-conf", Config(), "7"});
  ASSERT_EQ(0, run.status) << run.output << run.errors;
  EXPECT_EQ("", run.errors);
  std::string plain = Plain();
  EXPECT_TRUE(HasRow(plain, "    1     Uploads")) << plain;
  EXPECT_TRUE(HasRow(plain, "    2     Utilities")) << plain;
  // The variable does the same as the option, which wins over it.
  RunResult fromVariable = Run({"7"}, {{"IRTALL_DOSBOX_CONF", Config()}});
  EXPECT_EQ(0, fromVariable.status) << fromVariable.errors;
  // The second run has written the file anew; with the clock fixed, equal bytes mean that the same
  // drives and directory were used.
  EXPECT_EQ(plain, Plain());
  // The variable names a file that does not exist, so success means that it was not needed.
  RunResult both = Run({"--dosbox-conf", Config(), "7"},
                       {{"IRTALL_DOSBOX_CONF", root_ / "missing.conf"}});
  EXPECT_EQ(0, both.status) << both.errors;
}

// Goes up the order of precedence for D:, from the file to IRTALL_DRIVE_D to --drive, and then
// sets --directory against the file's cd line.
TEST_F(EmulatorBoard, DrivesAndTheDirectoryGivenOverrideTheFile) {
  // D: put right by hand: its uploads list is another.
  WriteFile(root_ / "other/uploads-2024/FILES.BBS",
            EntryLine("A.ZIP", 1) + "\r\n" + EntryLine("B.ZIP", 2) + "\r\n");
  RunResult run = Run({"--dosbox-conf", Config(), "7"},
                      {{"IRTALL_DRIVE_D", root_ / "other"}});
  ASSERT_EQ(0, run.status) << run.errors;
  // Two files of 1 + 2 = 3 bytes are in the variable's folder; the file's D: would have given one
  // file of 1,000 bytes.
  EXPECT_TRUE(HasRow(Plain(),
                     "    1     Uploads                          "
                     "                2              3\r\n"))
      << Plain();
  // The variable's folder would serve, so a failure shows that the option's missing one was taken.
  // The operator / binds before +, so the path is joined first and "D:=" is put in front of it.
  run = Run(
      {"--dosbox-conf", Config(), "--drive", "D:=" + root_ / "nowhere", "7"},
      {{"IRTALL_DRIVE_D", root_ / "other"}});
  EXPECT_EQ(71, run.status) << "the option's D: is a missing folder";
  // --directory puts the board elsewhere on C:.
  std::filesystem::create_directories(root_ / "dos/copy/DISPLAY");
  // Copies the area list but not files/util, so in the copy area 2 has no list to show while area
  // 1 on D: still has its own.
  std::filesystem::copy(root_ / "dos/bbs/AREAS", root_ / "dos/copy/AREAS");
  run =
      Run({"--dosbox-conf", Config(), "--directory", root_ / "dos/copy", "7"});
  ASSERT_EQ(0, run.status) << run.errors;
  std::string copy = ReadFile(root_ / "dos/copy/DISPLAY/BULL7.ASC");
  EXPECT_TRUE(HasRow(copy, "    1     Uploads")) << copy;
  EXPECT_FALSE(HasRow(copy, "Utilities")) << "C:\\COPY\\FILES\\UTIL is none";
  // A --directory on none of the file's drives: the file's own lines would
  // have served.
  run =
      Run({"--dosbox-conf", Config(), "--directory", root_ / "elsewhere", "7"});
  // The folder exists but has no DOS path, as it is below neither dos nor "bbs files".
  EXPECT_EQ(2, run.status);
  EXPECT_NE(std::string::npos, run.errors.find("leave out --directory"))
      << run.errors;
}

// The run starts in `elsewhere`, which has neither a dos nor a "bbs files" folder, so success
// means that the paths were joined to the configuration file's folder. The cd has no backslash and
// starts from the root of C:.
TEST_F(EmulatorBoard, RelativeFoldersAreTakenFromTheFilesFolder) {
  SetConfig("mount c dos\nmount d \"bbs files\"\nc:\ncd bbs\n");
  RunResult run = Run({"--dosbox-conf", Config(), "7"});
  ASSERT_EQ(0, run.status) << run.errors;
  EXPECT_TRUE(HasRow(Plain(), "    2     Utilities"));
}

// Neither text has a c: line, so the working folder must be turned into a DOS path: dos/bbs is
// C:\BBS, while `elsewhere` is below no mounted folder.
TEST_F(EmulatorBoard, WithoutDriveLinesTheWorkingFolderDecides) {
  SetConfig("mount c " + root_.path() + "/dos\nmount d \"" + root_.path() +
            "/bbs files\"\n");
  // Calls RunIrtall itself, because Run would start in `elsewhere`. The clock is left out, as only
  // a row is checked.
  RunResult run = RunIrtall({.arguments = {"--dosbox-conf", Config(), "7"},
                             .directory = root_ / "dos/bbs"});
  ASSERT_EQ(0, run.status) << run.errors;
  EXPECT_TRUE(HasRow(Plain(), "    2     Utilities"));
  run = Run({"--dosbox-conf", Config(), "7"});
  EXPECT_EQ(2, run.status) << "elsewhere lies on no drive";
  // The advice fits a DOSBox user: no drive line says where the board is.
  EXPECT_NE(std::string::npos, run.errors.find("has no drive line"))
      << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("--directory")) << run.errors;
  // The message must not send the user to the drive variables, since the drives are mounted and
  // only the directory is unknown.
  EXPECT_EQ(std::string::npos, run.errors.find("IRTALL_DRIVE")) << run.errors;
}

TEST_F(EmulatorBoard, ImagesAndUnknownLinesAreToldWithTheirLineNumbers) {
  SetConfig("mount c " + root_.path() +
            "/dos\nimgmount d /srv/cd.iso -t iso\nc:\ncd \\bbs\nbbs.bat\n");
  // A run that goes well does not repeat them unless asked.
  RunResult run = Run({"--dosbox-conf", Config(), "7"});
  ASSERT_EQ(0, run.status) << run.errors;
  EXPECT_EQ(std::string::npos, run.errors.find("imgmount")) << run.errors;
  run = Run({"--dosbox-conf", Config(), "--verbose", "7"});
  ASSERT_EQ(0, run.status) << run.errors;
  EXPECT_NE(std::string::npos,
            run.errors.find("irtall: " + Config() + " line 6: imgmount D:"))
      << run.errors;
  EXPECT_NE(std::string::npos,
            run.errors.find(Config() + " line 9: not understood, ignored: "
                                       "bbs.bat"))
      << run.errors;
  EXPECT_NE(std::string::npos,
            run.errors.find("area 1 (Uploads): D:\\UPLOAD~1\\FILES.BBS: no "
                            "row: its drive D: is a disk image in DOSBox (" +
                            Config() + " line 6)"))
      << run.errors;
  EXPECT_FALSE(HasRow(Plain(), "Uploads"));
  EXPECT_TRUE(HasRow(Plain(), "    2     Utilities"));
  RunResult drives = Run({"--dosbox-conf", Config(), "--drives"});
  EXPECT_NE(std::string::npos,
            drives.output.find("  D:  a disk image  (" + Config() + " line 6"))
      << drives.output;
}

// Both uploads-2023 and uploads-2024 can be UPLOAD~1. The run has to pick one, name both in the
// warning and say which it took.
TEST_F(EmulatorBoard, AShortNameThatTwoHostNamesMayHaveIsAWarning) {
  WriteFile(root_ / "bbs files/uploads-2023/files.bbs",
            EntryLine("A.ZIP", 1) + "\r\n" + EntryLine("B.ZIP", 2) + "\r\n");
  // The first the folder lists is UPLOAD~1.
  std::string first;
  // The order of a folder's entries is up to the file system, so the test looks it up instead of
  // assuming one. The folder holds just the two uploads folders, so the first entry is one of
  // them.
  for (const auto& entry :
       std::filesystem::directory_iterator(root_ / "bbs files")) {
    first = entry.path().filename();
    break;
  }
  RunResult run = Run({"--dosbox-conf", Config(), "7"});
  ASSERT_EQ(0, run.status) << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("UPLOAD~1 in " + root_.path() +
                                               "/bbs files may be \""))
      << run.errors;
  EXPECT_NE(std::string::npos, run.errors.find("\"uploads-2023\""));
  EXPECT_NE(std::string::npos, run.errors.find("\"uploads-2024\""));
  EXPECT_NE(std::string::npos, run.errors.find("took \"" + first + "\""));
  EXPECT_NE(std::string::npos, run.errors.find("8.3"));
  // The figures tell which folder was read: uploads-2023 has two files of 3 bytes together,
  // uploads-2024 one of 1,000.
  EXPECT_TRUE(HasRow(Plain(), first == "uploads-2023" ? "2              3\r\n"
                                                      : "1          1,000\r\n"))
      << Plain();
}

// Of two folders Files and files, DOSBox shows the first the folder lists
// as FILES and the other as FILES~1, and so does the run.
TEST(CaseTwins, TheSecondIsReachedUnderItsShortName) {
  // Needs a file system that tells Files from files; otherwise the second list would replace the
  // first.
  Board board;
  board.SetAreaList("One\r\n1\r\nFILES\\\r\nTwo\r\n2\r\nFILES~1\\\r\n");
  board.SetFileList("Files/FILES.BBS", EntryLine("A.ZIP", 1000) + "\r\n");
  board.SetFileList("files/FILES.BBS", EntryLine("A.ZIP", 2000) + "\r\n" +
                                           EntryLine("B.ZIP", 3) + "\r\n");
  // Finds which twin the folder lists first, passing over its other entries such as AREAS. That
  // one is expected as FILES, the other as FILES~1.
  std::string first;
  for (const auto& entry : std::filesystem::directory_iterator(board.path()))
    if (std::string name = entry.path().filename();
        name == "Files" || name == "files") {
      first = name;
      break;
    }
  RunResult run = board.Run({"7"});
  ASSERT_EQ(0, run.status) << run.errors;
  std::string plain = board.PlainBulletin("7");
  // `small` is the list in Files, one file of 1,000 bytes; `big` is the one in files, 2,000 + 3 =
  // 2,003 bytes in two files.
  std::string big = "2          2,003\r\n", small = "1          1,000\r\n";
  // With Files listed first, area One shows `small` and Two `big`; with files first they change
  // places.
  EXPECT_TRUE(HasRow(plain,
                     "    1     One                                 "
                     "             " +
                         (first == "Files" ? small : big)))
      << plain;
  EXPECT_TRUE(HasRow(plain,
                     "    2     Two                                 "
                     "             " +
                         (first == "Files" ? big : small)))
      << plain;
  std::string other = first == "Files" ? "files" : "Files";
  EXPECT_NE(std::string::npos,
            run.errors.find(board / first + " was taken, and " + board / other +
                            " is FILES~1"))
      << run.errors;
}

// Checks the table on a whole setup, then on three where a folder is missing: the current
// directory, the drive of one area, and the current drive. Each of these is told in the output and
// still exits 0.
TEST_F(EmulatorBoard, DrivesShowsTheTableAndWhereEachListIs) {
  std::vector<std::string> before = TreeWithContents(root_.path());
  RunResult run = Run({"--dosbox-conf", Config(), "--drives"});
  ASSERT_EQ(0, run.status) << run.errors;
  const std::string root = root_.path();
  // An area takes two lines, its DOS path as the board writes it and the host path with the case
  // found on disk, as in files.bbs.
  for (const std::string& line :
       {"  C:  " + root + "/dos  (" + Config() + " line 5)\n",
        "  D:  " + root + "/bbs files  (" + Config() + " line 6)\n",
        "Current directory: C:\\BBS  (" + root + "/dos/bbs)\n",
        "  1  Uploads  D:\\UPLOAD~1\\FILES.BBS\n      " + root +
            "/bbs files/uploads-2024/files.bbs\n",
        "  2  Utilities  FILES\\UTIL\\FILES.BBS\n      " + root +
            "/dos/bbs/files/util/FILES.BBS\n"})
    EXPECT_NE(std::string::npos, run.output.find(line)) << line << run.output;
  // Names and contents are the same as before the run: --drives only looks.
  EXPECT_EQ(before, TreeWithContents(root_.path()));
  SetConfig("mount c " + root + "/dos\nc:\ncd \\nothere\n");
  run = Run({"--dosbox-conf", Config(), "--drives"});
  EXPECT_EQ(0, run.status);
  // The missing folder has no host name to take the case from, so it is shown in capitals as DOS
  // has it.
  EXPECT_NE(std::string::npos,
            run.output.find("Current directory: C:\\NOTHERE  (" + root +
                            "/dos/NOTHERE; the folder does not exist)\n"))
      << run.output;
  // An area on a drive whose folder is missing is a line, and the areas
  // after it follow.
  SetConfig("mount c " + root + "/dos\nmount d " + root +
            "/gone\nc:\n"
            "cd \\bbs\n");
  run = Run({"--dosbox-conf", Config(), "--drives"});
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("  1  Uploads  D:\\UPLOAD~1\\FILES.BBS\n      "
                            "D:\\UPLOAD~1\\FILES.BBS (" +
                            root +
                            "/gone/UPLOAD~1/FILES.BBS): no row: the folder "
                            "mapped to its drive (" +
                            root + "/gone) does not exist\n  2  Utilities"))
      << run.output;
  // So is a current drive whose folder is missing, and no area is looked
  // for.
  SetConfig("mount c " + root + "/dos\nmount d " + root + "/gone\nd:\n");
  run = Run({"--dosbox-conf", Config(), "--drives"});
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("Current directory: D:\\  (" + root +
                            "/gone; the folder of its drive does not exist)\n"
                            "Areas: not looked for: AREAS\\FAREA1.BBS is on "
                            "the current drive D:, whose folder " +
                            root + "/gone does not exist\n"))
      << run.output;
}

// The sample board, in a copy: where its lists are with the folder it runs
// in as C:, and with a DOSBox file that mounts its CD-ROM drive too.
TEST(Drives, ShowsTheSampleBoardWithAndWithoutADosboxFile) {
  // Works on a copy, so that the repository's example stays untouched and the whole tree can be
  // compared at the end.
  ScopedTempDir temp;
  std::filesystem::copy(std::string(IRTALL_SOURCE_DIR) + "/examples/board",
                        temp / "board",
                        std::filesystem::copy_options::recursive);
  std::vector<std::string> before = TreeWithContents(temp.path());
  RunResult plain =
      RunIrtall({.arguments = {"--drives"}, .directory = temp / "board"});
  ASSERT_EQ(0, plain.status) << plain.errors;
  EXPECT_NE(std::string::npos,
            plain.output.find("  C:  " + temp / "board" +
                              "  (the folder irtall runs in)\n"));
  // Without a configuration file only the run's own folder is a drive, so the area on E: gets a
  // reason in place of a host path.
  EXPECT_NE(std::string::npos,
            plain.output.find("  6  CD-ROM: Simtel Collection  "
                              "E:\\SIMTEL\\FILES.BBS\n      E:\\SIMTEL\\"
                              "FILES.BBS: no row: its drive E: is not mapped"))
      << plain.output;
  // The two escaped bytes are a u with two dots in UTF-8: the area's name is shown in that
  // encoding.
  EXPECT_NE(std::string::npos,
            plain.output.find("  5  Spiele f\xc3\xbcr DOS (German games)  "
                              "FILES\\SPIELE\\FILES.BBS\n      " +
                              temp / "board/files/spiele/FILES.BBS\n"))
      << plain.output;
  const std::string list = EntryLine("X.ZIP", 1) + "\r\n";
  const std::string conf =
      "[autoexec]\nmount c board\nmount e simtel -t cdrom\nc:\n";
  WriteFile(temp / "simtel/SIMTEL/FILES.BBS", list);
  WriteFile(temp / "dosbox.conf", conf);
  RunResult mounted = RunIrtall(
      {.arguments = {"--drives", "--dosbox-conf", temp / "dosbox.conf"},
       .directory = "/"});
  ASSERT_EQ(0, mounted.status) << mounted.errors;
  EXPECT_NE(std::string::npos,
            mounted.output.find("  E:  " + temp / "simtel" + "  (" +
                                temp / "dosbox.conf" + " line 3)\n"));
  EXPECT_NE(std::string::npos,
            mounted.output.find("E:\\SIMTEL\\FILES.BBS\n      " +
                                temp / "simtel/SIMTEL/FILES.BBS\n"))
      << mounted.output;
  // Adds what the test itself wrote to the first snapshot, in its form: a folder ends in /, a file
  // is its name, = and its contents. Sorting puts the new entries where the tree lists them, and
  // anything else in the tree fails the comparison.
  before.push_back("dosbox.conf=" + conf);
  before.push_back("simtel/");
  before.push_back("simtel/SIMTEL/");
  before.push_back("simtel/SIMTEL/FILES.BBS=" + list);
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, TreeWithContents(temp.path()));
}

// One [autoexec] text and the drives that --drives has to show for it. Lines count from the top of
// the file, where four lines come before the text, so its first line is 5.
struct MountCase {
  const char* name;
  std::string autoexec;  // "{root}" stands for the folder of the file
  // The drives mounted: letter, folder below the file's and line.
  std::vector<std::tuple<char, std::string, int>> drives;
};

// The forms of the configurations that public projects publish, with their
// folders there and then without them: --drives shows each drive (a missing
// folder as a line of its own) and exits 0, never with a DOS report.
TEST(Drives, ConfigurationsOfEveryFormShowWithTheirFoldersOrWithout) {
  const MountCase cases[] = {
      {"quoted folder with a blank, cd and a batch line",
       "mount c \"{root}/dos games\"\nc:\ncd bbs\n@echo off\nbbs.bat\n",
       {{'C', "dos games", 5}}},
      {"the home folder, a CD-ROM and a drive line with a comment",
       "mount c ~/dos\nmount d ~/cd -t cdrom\nc: # to C\ncls\n",
       {{'C', "home/dos", 5}, {'D', "home/cd", 6}}},
      {"relative folders, -freesize, cd from the root and keyb",
       "mount c dos\nmount d \"files/up loads\" -freesize 1024\nc:\n"
       "cd \\bbs\nkeyb gr\nd:\ndir\n",
       {{'C', "dos", 5}, {'D', "files/up loads", 6}}},
      {"mount -u before a drive is mounted again",
       "mount c /nowhere\nmount -u c\nmount c dos\nc:\n",
       {{'C', "dos", 7}}},
      {"no drive line at all",
       "mount c dos\nmount d files\n",
       {{'C', "dos", 5}, {'D', "files", 6}}},
      {"an empty [autoexec]", "", {}},
      {"a disk image, program lines and exit",
       "mount c dos\nimgmount e cd.iso -t iso\nc:\ncd bbs\ncall start.bat\n"
       "bbs.exe /node:1\nexit\nmount f /after\n",
       {{'C', "dos", 5}}},
  };
  for (const MountCase& c : cases) {
    // Each text runs twice, each time in a new folder: first with the mounted folders made, then
    // without them.
    for (bool there : {true, false}) {
      ScopedTempDir root;
      std::string autoexec = c.autoexec;
      // Puts the folder in for the first "{root}" only, so a text may hold it once; 6 is its
      // length.
      if (std::size_t at = autoexec.find("{root}"); at != std::string::npos)
        autoexec.replace(at, 6, root.path());
      const std::string conf = root / "dosbox.conf";
      WriteFile(conf, "[sdl]\nfullscreen=false\n\n[autoexec]\n" + autoexec);
      if (there)
        for (const auto& [letter, folder, line] : c.drives)
          std::filesystem::create_directories(root / folder);
      // HOME is set below the test's folder, so ~/dos becomes home/dos there and not in the real
      // home folder.
      RunResult run =
          RunIrtall({.arguments = {"--dosbox-conf", conf, "--drives"},
                     .directory = root.path(),
                     .environment = {{"HOME", root / "home"}}});
      EXPECT_EQ(0, run.status) << c.name << there << run.errors;
      EXPECT_EQ(std::string::npos, run.output.find("in module")) << c.name;
      EXPECT_NE(std::string::npos, run.output.find("\nAreas")) << c.name;
      for (const auto& [letter, folder, line] : c.drives) {
        std::string shown = std::string("  ") + letter + ":  " + root / folder +
                            "  (" + conf + " line " + std::to_string(line) +
                            (there ? ")\n"
                                   : "; the folder does not exist: Disk not "
                                     "ready)\n");
        EXPECT_NE(std::string::npos, run.output.find(shown))
            << c.name << "\n"
            << shown << run.output;
      }
    }
  }
}

// Four files that cannot give a current directory: one is missing, one has no [autoexec], one
// starts on a disk image, and one needs HOME. Each ends with status 2 before anything is written.
TEST_F(EmulatorBoard, AFileThatCannotServeIsRefusedAndNothingIsTouched) {
  RunResult missing = Run({"--dosbox-conf", root_ / "missing.conf", "7"});
  EXPECT_EQ(2, missing.status);
  EXPECT_NE(std::string::npos, missing.errors.find("missing.conf"));
  WriteFile(Config(), "[sdl]\nfullscreen=false\n");
  RunResult noAutoexec = Run({"--dosbox-conf", Config(), "7"});
  EXPECT_EQ(2, noAutoexec.status);
  EXPECT_NE(std::string::npos, noAutoexec.errors.find("[autoexec]"));
  // Here the image is the current drive itself, so the run cannot go on without it as it can when
  // only an area's drive is one.
  SetConfig("imgmount c /srv/hd.img\nc:\n");
  RunResult image = Run({"--dosbox-conf", Config(), "7"});
  EXPECT_EQ(2, image.status) << "the board would start on a disk image";
  // The runs have no HOME.
  SetConfig("mount d /d\nmount c ~/dos\nc:\n");
  RunResult home = Run({"--dosbox-conf", Config(), "7"});
  EXPECT_EQ(2, home.status);
  EXPECT_NE(std::string::npos,
            home.errors.find(Config() + " line 6: the folder ~/dos starts "
                                        "with ~, the home folder, but HOME"))
      << home.errors;
  // SetUp makes no bulletin, so one found here would have come from a refused run.
  EXPECT_FALSE(PathExists(root_ / "dos/bbs/DISPLAY/BULL7.ASC"));
  // Joined, the four outputs are empty only if each one is: a refusal speaks on standard error
  // alone.
  EXPECT_EQ("",
            missing.output + noAutoexec.output + image.output + home.output);
}

}  // namespace
}  // namespace irtall::testing_util
