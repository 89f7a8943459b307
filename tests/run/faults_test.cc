// SPDX-License-Identifier: MIT
// Faults of the real kernel met by whole runs: a full or read-only disk, an
// entry of the wrong kind where a file should be, a file the user may not
// read, a drive whose folder goes away and a file list that changes while it
// is read. After a failure the old bulletins stay as they were and no
// temporary file is left.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "run/board.h"
#include "run/child_run.h"

namespace irtall::testing_util {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::size_t kPage = 4096;

bool IsRoot() {
  return geteuid() == 0;
}

// Whether irtall can be run as the unprivileged user: root may lack the
// right in a container, and the build folder may be closed to others.
std::string UserName(uid_t user) {
  const passwd* entry = getpwuid(user);
  return entry != nullptr ? entry->pw_name : "user " + std::to_string(user);
}

bool CanRunAsNobody() {
  static const bool can = IsRoot() && [] {
    ChildResult run = RunChild({.arguments = {"--version"}, .asNobody = true});
    return run.status == 0 && run.output.starts_with("irtall");
  }();
  return can;
}

// A tmpfs on `folder` for as long as the object lives.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& folder, const std::string& options)
      : folder_(folder) {
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~TmpfsMount() {
    if (mounted_ && umount(folder_.c_str()) != 0)
      umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  bool RemountReadOnly() {
    return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                 nullptr) == 0;
  }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

#define SKIP_UNLESS_MOUNTED(mount)                 \
  if (!IsRoot())                                   \
    GTEST_SKIP() << "mounting a tmpfs needs root"; \
  if (!(mount).mounted())                          \
  GTEST_SKIP() << "cannot mount a tmpfs here: " << (mount).error()

// `rows` areas, each with the same one-entry list.
void FillBoard(Board& board, int rows) {
  std::string areas;
  for (int i = 1; i <= rows; ++i)
    areas += "Area " + std::to_string(i) + "\r\n" + std::to_string(i) +
             "\r\nA\\\r\n";
  board.SetAreaList(areas);
  board.SetFileList("A/FILES.BBS", EntryLine("X.ZIP", 100) + "\r\n");
}

ChildResult RunOn(const Board& board,
                  std::map<std::string, std::string> environment = {},
                  bool asNobody = false) {
  environment.merge(FixedClock());
  return RunChild({.arguments = {"--batch"},
                   .directory = board.path(),
                   .environment = std::move(environment),
                   .asNobody = asNobody,
                   .deadline = milliseconds(20000)});
}

// The run failed with `status` and left the old bulletins, and nothing
// else, in DISPLAY.
void ExpectFailedAndKept(const Board& board, const ChildResult& run, int status,
                         std::string_view message) {
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(status, run.status) << run.output << run.errors;
  EXPECT_NE(std::string::npos,
            run.output.find("\r\n" + std::string(message) +
                            " in module IRTALL   at address "))
      << run.output;
  EXPECT_TRUE(board.ColourBulletin() == kOldColour)
      << "the colour bulletin is not the old one";
  EXPECT_TRUE(board.PlainBulletin() == kOldPlain)
      << "the plain bulletin is not the old one";
  EXPECT_EQ((std::vector<std::string>{"BULL0.ANS", "BULL0.ASC"}),
            ListTree(board / "DISPLAY"));
}

std::size_t Pages(std::size_t bytes) {
  return (bytes + kPage - 1) / kPage;
}

// The disk fills up at each point of the run where bytes go out: the colour
// bulletin's first block, the plain bulletin's first block (the colour one
// has its block by then), and the plain bulletin's last bytes at the close
// that ends the run.
TEST(FullDisk, FailsWithDiskFullWhereverTheDiskEndsAndKeepsTheOldBulletins) {
  if (!IsRoot())
    GTEST_SKIP() << "mounting a tmpfs needs root";
  // 45 rows make a plain bulletin whose last 70 bytes, written at the close,
  // start a page of their own.
  constexpr int kRows = 45;
  Board sizing;
  FillBoard(sizing, kRows);
  ASSERT_EQ(0, RunOn(sizing).status);
  std::size_t colour = sizing.ColourBulletin().size();
  std::size_t plain = sizing.PlainBulletin().size();
  std::size_t beforeClose = (plain - 1) / 512 * 512;
  ASSERT_LT(Pages(beforeClose), Pages(plain)) << "the board no longer fits";

  struct {
    const char* point;
    std::size_t freePages;
  } const cases[] = {
      {"the colour bulletin's first write-out", 0},
      {"the plain bulletin's first write-out", 1},
      {"the plain bulletin's close", Pages(colour) + Pages(plain) - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    Board board;
    FillBoard(board, kRows);
    // The two old bulletins take a page each.
    TmpfsMount display(board / "DISPLAY",
                       "size=" + std::to_string((c.freePages + 2) * 4) + "k");
    SKIP_UNLESS_MOUNTED(display);
    board.WriteOldBulletins();
    ExpectFailedAndKept(board, RunOn(board), 61, "Disk full");
  }

  // One page more, and one for the commit's record, and the same run goes
  // through.
  Board board;
  FillBoard(board, kRows);
  TmpfsMount display(
      board / "DISPLAY",
      "size=" + std::to_string((Pages(colour) + Pages(plain) + 3) * 4) + "k");
  SKIP_UNLESS_MOUNTED(display);
  board.WriteOldBulletins();
  ChildResult run = RunOn(board);
  EXPECT_EQ(0, run.status) << run.output;
  EXPECT_TRUE(sizing.PlainBulletin() == board.PlainBulletin());
  EXPECT_TRUE(sizing.ColourBulletin() == board.ColourBulletin());
  EXPECT_EQ(TemporaryFiles(board / "DISPLAY"), std::vector<std::string>{});
}

// The lines of a bulletin, each with its CR LF.
std::vector<std::size_t> LineSizes(std::string_view bulletin) {
  std::vector<std::size_t> sizes;
  for (std::size_t start = 0; start < bulletin.size();) {
    std::size_t end = bulletin.find("\r\n", start) + 2;
    sizes.push_back(end - start);
    start = end;
  }
  return sizes;
}

// The area whose row is being written when a pair of bulletins whose lines
// are `colour` and `plain`, written block by block as the run writes them,
// first writes out more than `holds` takes (the bytes written out of each):
// 0 for the header, rows + 1 for what comes after the rows.
std::size_t AreaOfFullDisk(
    const std::vector<std::size_t>& colour,
    const std::vector<std::size_t>& plain, std::size_t rows,
    const std::function<bool(const std::size_t (&)[2])>& holds) {
  constexpr std::size_t kHeader = 8;
  std::size_t given[2] = {0, 0};
  std::size_t written[2] = {0, 0};
  // Gives whether the disk still holds all once the line is written.
  auto write = [&](int file, std::size_t bytes) {
    for (; bytes > 0; --bytes) {
      if (given[file] > 0 && given[file] % 512 == 0)
        written[file] = given[file];
      if (!holds(written))
        return false;
      ++given[file];
    }
    return true;
  };
  for (std::size_t line = 0; line < kHeader; ++line)
    if (!write(0, colour[line]))
      return 0;
  for (std::size_t line = 0; line < kHeader; ++line)
    if (!write(1, plain[line]))
      return 0;
  for (std::size_t row = 0; row < rows; ++row)
    if (!write(0, colour[kHeader + row]) || !write(1, plain[kHeader + row]))
      return row + 1;
  return rows + 1;
}

// The run failed at the row of `area`: its progress line is the last shown.
void ExpectFailedAtArea(const ChildResult& run, std::size_t area) {
  std::string shown = "Working on file area " + std::to_string(area) + " ";
  std::string next = "Working on file area " + std::to_string(area + 1) + " ";
  EXPECT_NE(std::string::npos, run.output.find(shown)) << "area " << area;
  EXPECT_EQ(std::string::npos, run.output.find(next)) << "area " << area;
}

// A pair too large for the disk, whose blocks go out many at a time where
// their room is reserved: the run fails at the row where writing them block
// by block would, whether the disk ends before, at or after the room a
// reservation would take.
TEST(FullDisk, ALargePairFailsAtTheRowWhereBlocksWrittenOneByOneWould) {
  if (!IsRoot())
    GTEST_SKIP() << "mounting a tmpfs needs root";
  constexpr std::size_t kRows = 6000;
  Board sizing;
  FillBoard(sizing, kRows);
  ASSERT_EQ(0, RunOn(sizing).status);
  std::vector<std::size_t> colour = LineSizes(sizing.ColourBulletin());
  std::vector<std::size_t> plain = LineSizes(sizing.PlainBulletin());
  for (std::size_t freePages : {20u, 70u, 100u, 130u, 200u, 240u}) {
    SCOPED_TRACE(std::to_string(freePages) + " pages free");
    std::size_t area = AreaOfFullDisk(
        colour, plain, kRows, [freePages](const std::size_t(&written)[2]) {
          return Pages(written[0]) + Pages(written[1]) <= freePages;
        });
    ASSERT_GT(area, 0u);
    ASSERT_LE(area, kRows);
    Board board;
    FillBoard(board, kRows);
    // The two old bulletins take a page each.
    TmpfsMount display(board / "DISPLAY",
                       "size=" + std::to_string((freePages + 2) * 4) + "k");
    SKIP_UNLESS_MOUNTED(display);
    board.WriteOldBulletins();
    ChildResult run = RunOn(board);
    ExpectFailedAndKept(board, run, 61, "Disk full");
    ExpectFailedAtArea(run, area);
  }
  // A limit on the size of the files the run may write: the room past it is
  // never reserved.
  for (std::size_t limit : {3000u, 200000u, 300000u}) {
    SCOPED_TRACE("a file size limit of " + std::to_string(limit));
    std::size_t area = AreaOfFullDisk(
        colour, plain, kRows, [limit](const std::size_t(&written)[2]) {
          return written[0] <= limit && written[1] <= limit;
        });
    Board board;
    FillBoard(board, kRows);
    board.WriteOldBulletins();
    ChildResult run = RunChild(
        {.arguments = {"--batch"},
         .directory = board.path(),
         .environment = FixedClock(),
         .wrapper = {"/usr/bin/prlimit", "--fsize=" + std::to_string(limit)},
         .deadline = milliseconds(20000)});
    ExpectFailedAndKept(board, run, 61, "Disk full");
    ExpectFailedAtArea(run, area);
  }
}

// No room for one more entry: the temporary bulletin cannot be created.
TEST(FullDisk, NoFreeEntryForTheNewBulletinIsTooManyFiles) {
  Board board;
  FillBoard(board, 3);
  // The folder itself and the two old bulletins use every inode.
  TmpfsMount display(board / "DISPLAY", "size=64k,nr_inodes=3");
  SKIP_UNLESS_MOUNTED(display);
  board.WriteOldBulletins();
  ExpectFailedAndKept(board, RunOn(board), 67, "Too many files");
}

TEST(ReadOnlyDisk, IsAWriteProtectedMediumWithOrWithoutOldBulletins) {
  for (bool old : {true, false}) {
    SCOPED_TRACE(old ? "old bulletins" : "no bulletins yet");
    Board board;
    FillBoard(board, 3);
    TmpfsMount display(board / "DISPLAY", "size=64k");
    SKIP_UNLESS_MOUNTED(display);
    if (old)
      board.WriteOldBulletins();
    ASSERT_TRUE(display.RemountReadOnly()) << std::strerror(errno);
    ChildResult run = RunOn(board);
    EXPECT_EQ(70, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("\r\nPermission denied in"));
    if (old) {
      EXPECT_TRUE(kOldColour == board.ColourBulletin())
          << "not the old bulletin";
      EXPECT_TRUE(kOldPlain == board.PlainBulletin()) << "not the old bulletin";
    }
    EXPECT_EQ(old ? 2u : 0u, ListTree(board / "DISPLAY").size());
  }
}

enum class Kind { Folder, Fifo, ReadOnly, Unreadable };

struct WrongEntryCase {
  const char* what;
  const char* path;  // below the board
  Kind kind;
};

// Every one of them ends the run with 75 "Path/File access error": DOS
// has no other word for a folder, a device or a refusal where a file was
// expected. A FIFO must not hold the run.
const WrongEntryCase kWrongEntryCases[] = {
    {"configuration file as a folder", "AREAS/FAREA1.BBS", Kind::Folder},
    {"configuration file as a FIFO", "AREAS/FAREA1.BBS", Kind::Fifo},
    {"unreadable configuration file", "AREAS/FAREA1.BBS", Kind::Unreadable},
    {"file list as a folder", "A/FILES.BBS", Kind::Folder},
    {"file list as a FIFO", "A/FILES.BBS", Kind::Fifo},
    {"unreadable file list", "A/FILES.BBS", Kind::Unreadable},
    {"colour bulletin as a folder", "DISPLAY/BULL0.ANS", Kind::Folder},
    {"plain bulletin as a FIFO", "DISPLAY/BULL0.ASC", Kind::Fifo},
    {"read-only plain bulletin", "DISPLAY/BULL0.ASC", Kind::ReadOnly},
    {"colour bulletin the user may not write", "DISPLAY/BULL0.ANS",
     Kind::Unreadable},
    {"DISPLAY folder the user may not write", "DISPLAY", Kind::Unreadable},
};

TEST(WrongEntry, AFolderFifoOrRefusedFileIsAnAccessErrorAndKeepsTheRest) {
  for (const WrongEntryCase& c : kWrongEntryCases) {
    SCOPED_TRACE(c.what);
    bool asNobody = c.kind == Kind::Unreadable;
    if (asNobody && !CanRunAsNobody()) {
      std::cout << "[  SKIPPED ] " << c.what
                << ": cannot run irtall as user 65534 (needs root, setpriv "
                   "and a build folder open to others)\n";
      continue;
    }
    Board board;
    FillBoard(board, 3);
    std::string path = board / c.path;
    bool bulletin = std::string_view(c.path).starts_with("DISPLAY/");
    if (!bulletin)
      board.WriteOldBulletins();
    else
      WriteFile(board / "DISPLAY/BULL0.ANS", kOldColour);
    if (asNobody) {
      OpenToEveryone(board.path());
      // The old bulletins are the user's, so that only the case's entry is
      // refused.
      for (const char* name : {"DISPLAY/BULL0.ANS", "DISPLAY/BULL0.ASC"}) {
        if (PathExists(board / name) && c.path != std::string_view(name)) {
          ASSERT_EQ(0, chown((board / name).c_str(), 65534, 65534));
        }
      }
    }
    switch (c.kind) {
    case Kind::Folder:
      fs::remove(path);
      fs::create_directories(path);
      break;
    case Kind::Fifo:
      fs::remove(path);
      ASSERT_EQ(0, mkfifo(path.c_str(), 0666));
      break;
    case Kind::ReadOnly:
      WriteFile(path, kOldPlain);
      fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                                fs::perms::others_read);
      break;
    case Kind::Unreadable:
      if (!PathExists(path))
        WriteFile(path, kOldPlain);
      // Only the owner, root, may use it.
      fs::permissions(path, fs::is_directory(path) ? fs::perms::owner_all
                                                   : fs::perms::owner_write);
      break;
    }
    std::vector<std::string> before = ListTree(board.path());
    // Read only plain files: opening a FIFO would hold the test.
    auto contents = [](const std::string& file) {
      return fs::is_regular_file(file) ? ReadFile(file) : std::string();
    };
    std::string oldColour = contents(board / "DISPLAY/BULL0.ANS");
    std::string oldPlain = contents(board / "DISPLAY/BULL0.ASC");
    ChildResult run = RunOn(board, {}, asNobody);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(75, run.status) << run.output << run.errors;
    EXPECT_NE(std::string::npos,
              run.output.find("\r\nPath/File access error in module"))
        << run.output;
    // A bulletin or DISPLAY that may not be written is told with its owner
    // and mode and the user who runs.
    if ((bulletin || c.path == std::string_view("DISPLAY")) &&
        (c.kind == Kind::ReadOnly || c.kind == Kind::Unreadable)) {
      struct stat info;
      ASSERT_EQ(0, stat(path.c_str(), &info));
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
      EXPECT_NE(
          std::string::npos,
          run.errors.find("; " + path + " belongs to " + UserName(info.st_uid) +
                          ", mode " + mode + ", and irtall runs as " +
                          UserName(asNobody ? 65534 : geteuid()) + "\n"))
          << run.errors;
    }
    EXPECT_EQ(before, ListTree(board.path()));
    EXPECT_TRUE(oldColour == contents(board / "DISPLAY/BULL0.ANS"))
        << "not the old bulletin";
    EXPECT_TRUE(oldPlain == contents(board / "DISPLAY/BULL0.ASC"))
        << "not the old bulletin";
  }
}

// A folder the probe may not search holds no list: DOS's find-first says
// "no such entry" for it, as for any failure of the search. The run once
// ended with 75 there.
TEST(WrongEntry, AnAreaFolderThatMayNotBeSearchedGetsNoRow) {
  if (!CanRunAsNobody())
    GTEST_SKIP() << "cannot run irtall as user 65534 (needs root, setpriv "
                    "and a build folder open to others)";
  Board board;
  board.SetAreaList("Open\r\n1\r\nA\\\r\nClosed\r\n2\r\nB\\SUB\\\r\n");
  board.SetFileList("A/FILES.BBS", EntryLine("X.ZIP", 100) + "\r\n");
  board.SetFileList("B/SUB/FILES.BBS", EntryLine("Y.ZIP", 200) + "\r\n");
  OpenToEveryone(board.path());
  fs::permissions(board / "B", fs::perms::owner_all);
  ChildResult run = RunOn(board, {}, true);
  EXPECT_EQ(0, run.status) << run.output << run.errors;
  EXPECT_NE(
      std::string::npos,
      run.errors.find("area 2 (Closed): B\\SUB\\FILES.BBS (" + board.path() +
                      "/B/SUB/FILES.BBS): no row: the folder " + board.path() +
                      "/B may not be searched"))
      << run.errors;
  std::string plain = ReadFile(board / "DISPLAY/BULL0.ASC");
  EXPECT_NE(std::string::npos, plain.find("Open"));
  EXPECT_EQ(std::string::npos, plain.find("Closed"));
}

// The plain bulletin becomes a folder while the run works, so that only its
// replacement fails, after the colour one's has been made: the run fails
// and the colour bulletin must still be the old one.
TEST(WrongEntry, ABulletinThatBecomesAFolderMidRunKeepsTheOtherOld) {
  Board board;
  FillBoard(board, 3000);
  board.WriteOldBulletins();
  Child child({.arguments = {"--batch"},
               .directory = board.path(),
               .environment = FixedClock()});
  ASSERT_TRUE(child.WaitForOutput("Working on file area 2 "));
  child.Signal(SIGSTOP);
  fs::remove(board / "DISPLAY/BULL0.ASC");
  WriteFile(board / "DISPLAY/BULL0.ASC/INSIDE", "");
  child.Signal(SIGCONT);
  ChildResult run = child.Wait();
  EXPECT_EQ(75, run.status) << run.output;
  // The report named the colour bulletin.
  EXPECT_NE(std::string::npos, run.errors.find("DISPLAY\\BULL0.ASC ("))
      << run.errors;
  EXPECT_EQ(std::string::npos, run.errors.find("BULL0.ANS")) << run.errors;
  EXPECT_TRUE(board.ColourBulletin() == kOldColour)
      << "the failed run replaced the colour bulletin";
  EXPECT_EQ(
      (std::vector<std::string>{"BULL0.ANS", "BULL0.ASC/", "BULL0.ASC/INSIDE"}),
      ListTree(board / "DISPLAY"));
}

// A board whose areas all lie on drive D:, each with a list of its own.
void FillDriveBoard(Board& board, int areas) {
  std::string list;
  for (int i = 0; i < 20; ++i)
    list += EntryLine("F" + std::to_string(i) + ".ZIP", 1000) + "\r\n";
  std::string records;
  for (int i = 1; i <= areas; ++i) {
    std::string folder = "L" + std::to_string(i % 200);
    records += "Area " + std::to_string(i) + "\r\n" + std::to_string(i) +
               "\r\nD:\\" + folder + "\\\r\n";
    if (i <= 200)
      WriteFile(board / ("drive/" + folder + "/FILES.BBS"), list);
  }
  board.SetAreaList(records);
}

TEST(VanishingDrive, AFolderGoneMidRunIsADriveNotReady) {
  Board board;
  FillDriveBoard(board, 5000);
  board.WriteOldBulletins();
  ChildOptions options{.arguments = {"--batch"},
                       .directory = board.path(),
                       .environment = FixedClock()};
  options.environment["IRTALL_DRIVE_D"] = board / "drive";
  Child child(options);
  ASSERT_TRUE(child.WaitForOutput("Working on file area 2 "));
  // Stopped while the drive goes, so the run cannot finish first.
  child.Signal(SIGSTOP);
  fs::rename(board / "drive", board / "gone");
  child.Signal(SIGCONT);
  ChildResult run = child.Wait();
  fs::rename(board / "gone", board / "drive");
  ExpectFailedAndKept(board, run, 71, "Disk not ready");
}

TEST(VanishingDrive, AFileWhereTheDrivesFolderShouldBeIsNotReady) {
  Board board;
  FillDriveBoard(board, 3);
  board.WriteOldBulletins();
  WriteFile(board / "plain-file", "not a folder");
  ChildResult run = RunOn(board, {{"IRTALL_DRIVE_D", board / "plain-file"}});
  ExpectFailedAndKept(board, run, 71, "Disk not ready");
}

// A list of 16 MiB whose every line is an entry of 1 byte.
constexpr std::size_t kBigListLines = 16 * 1024 * 1024 / 32;

std::string BigList() {
  std::string line = EntryLine("F.ZIP", 1, "x") + "\r\n";
  line.resize(30, ' ');
  line += "\r\n";
  std::string list;
  list.reserve(line.size() * kBigListLines);
  for (std::size_t i = 0; i < kBigListLines; ++i)
    list += line;
  return list;
}

// The file count of the first row of a whole plain bulletin.
long FirstRowFiles(const std::string& plain) {
  std::size_t row = 0;
  for (int line = 0; line < 8; ++line)
    row = plain.find("\r\n", row) + 2;
  return std::stol(plain.substr(row + 54, 6));
}

// The list changes after the run's first read of it: the run goes on with
// what the open file gives from then on.
TEST(ChangingFileList, ATruncatedListIsTalliedAsFarAsItGoes) {
  struct {
    const char* change;
    bool truncate;  // else a new file is renamed over it
  } const cases[] = {{"truncated", true}, {"replaced", false}};
  std::string list = BigList();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Board board;
    board.SetAreaList("Big\r\n1\r\nA\\\r\n");
    board.SetFileList("A/FILES.BBS", list);
    board.WriteOldBulletins();
    FileWatch watch(board / "A/FILES.BBS", IN_ACCESS);
    ASSERT_TRUE(watch.ok());
    Child child({.arguments = {"--batch"},
                 .directory = board.path(),
                 .environment = FixedClock()});
    ASSERT_TRUE(watch.WaitFor(IN_ACCESS, "", milliseconds(20000)));
    child.Signal(SIGSTOP);
    if (c.truncate) {
      fs::resize_file(board / "A/FILES.BBS", 100000);
    } else {
      WriteFile(board / "A/NEW.BBS", EntryLine("NEW.ZIP", 5) + "\r\n");
      fs::rename(board / "A/NEW.BBS", board / "A/FILES.BBS");
    }
    child.Signal(SIGCONT);
    ChildResult run = child.Wait();
    ASSERT_EQ(0, run.status) << run.output;
    std::string plain = board.PlainBulletin();
    EXPECT_EQ("", BulletinPairProblem(plain, board.ColourBulletin()));
    ASSERT_EQ(1u, RowCount(plain));
    long files = FirstRowFiles(plain);
    if (c.truncate) {
      EXPECT_GT(files, 0);
      EXPECT_LT(files, static_cast<long>(kBigListLines));
    } else {
      EXPECT_EQ(static_cast<long>(kBigListLines), files);
    }
    EXPECT_EQ(TemporaryFiles(board / "DISPLAY"), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace irtall::testing_util
