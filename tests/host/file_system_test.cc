// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/bulletin_replacement.h"
#include "host/directory_search.h"
#include "host/drive_map.h"
#include "host/drive_tree.h"
#include "host/fault_seam.h"
#include "host/file_reading.h"
#include "test_util.h"

namespace irtall::host {
namespace {

namespace fs = std::filesystem;
using testing_util::ListTree;
using testing_util::ReadFile;
using testing_util::ScopedTempDir;
using testing_util::WriteFile;

using DriveList = std::vector<std::pair<char, std::string>>;

// Runs the DOS file calls against real temporary folders and compares their answers with what is
// on disk. The fixture maps drives first, since names are resolved through that map; searches,
// reads and replacements then take full DOS names. A replacement is begun, written, finished and
// committed, or abandoned instead. The drive map, the remembered folder listings, the fault hook
// and the umask belong to the whole process, so tests put back what they change. Failures are
// compared as numbers, which also print readably when a check fails.
int Number(FailureNumber failure) {
  return static_cast<int>(failure);
}

// Both spellings of each variable are removed because a lower-case letter maps a drive too. A
// variable left over from the caller's shell would otherwise add drives that the expected results
// do not know.
void ClearDriveVariables() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    unsetenv((std::string("IRTALL_DRIVE_") + letter).c_str());
    unsetenv(
        (std::string("IRTALL_DRIVE_") + static_cast<char>(letter - 'A' + 'a'))
            .c_str());
  }
}

// Every test starts with no drive variables and C: on a fresh folder.
class FileSystem : public ::testing::Test {
 protected:
  // The variables have to go before Initialise, which reads them while it builds the drive map.
  void SetUp() override {
    ClearDriveVariables();
    ASSERT_EQ(std::nullopt, Initialise({}));
  }
  // The map is reset while temp_ still exists, as members are destroyed after TearDown. The next
  // test then does not start with drives on a removed folder.
  void TearDown() override {
    ClearDriveVariables();
    InitialiseDrives({});
  }

  // Gives nullopt on success, else the line that tells why the setup was refused. An empty
  // `working` means the temporary folder itself.
  std::optional<std::string> Initialise(const DriveList& drives,
                                        const std::string& working = "") {
    return InitialiseDrives(
        {.drives = drives,
         .workingFolder = working.empty() ? temp_.path() : working});
  }

  // The whole file, or the failure of opening it as "failure N".
  static std::string Read(std::string_view resolvedName) {
    // Failures come back as text, so a test can compare contents and refusals in the same way: a
    // missing folder reads as "failure 76".
    OpenResult opened = OpenForReading(resolvedName);
    if (opened.failure != FailureNumber::None)
      return "failure " + std::to_string(Number(opened.failure));
    std::string content;
    // Seven bytes is deliberately small: nine bytes of content arrive as 7, then 2, then a count
    // of 0 for the end.
    char block[7];
    for (;;) {
      IoResult read = ReadHandle(opened.handle, block, sizeof block);
      EXPECT_EQ(FailureNumber::None, read.failure);
      // Stopping on a failure as well keeps a read that goes on failing from looping for ever.
      if (read.count == 0 || read.failure != FailureNumber::None)
        break;
      content.append(block, read.count);
    }
    EXPECT_EQ(FailureNumber::None, CloseHandle(opened.handle));
    return content;
  }

  // Replaces the bulletin `resolvedName` with `bytes`; gives the failure.
  static FailureNumber Replace(std::string_view resolvedName,
                               std::string_view bytes) {
    // A refused begin has no slot, so there is nothing to write, finish or abandon and the failure
    // can be returned at once.
    ReplacementResult begun = BeginReplacement(resolvedName);
    if (begun.failure != FailureNumber::None)
      return begun.failure;
    IoResult written = WriteReplacement(begun.slot, bytes.data(), bytes.size());
    EXPECT_EQ(FailureNumber::None, written.failure);
    EXPECT_EQ(bytes.size(), written.count);
    // The slot must be finished before it is committed. Trouble in writing or finishing fails the
    // test here, so the value returned stands for the begin or the commit.
    EXPECT_EQ(FailureNumber::None, FinishReplacement(begun.slot));
    return CommitReplacements({begun.slot}).failure;
  }

  ScopedTempDir temp_;
};

TEST_F(FileSystem, UnmappedCIsTheWorkingFolder) {
  WriteFile(temp_ / "areas/farea1.bbs", "AREA");
  // No drive is mapped, so C: is given the working folder itself and the current directory is its
  // root.
  EXPECT_EQ('C', CurrentDrive());
  EXPECT_EQ("\\", CurrentDirectory('C'));
  EXPECT_FALSE(AnyDriveMapped());
  EXPECT_EQ("AREA", Read("C:\\AREAS\\FAREA1.BBS"));
}

struct CurrentCase {
  DriveList drives;  // folders below the temporary folder
  std::string working;
  char drive;
  std::string directory;
};

// The drive whose folder lies deepest above the working folder wins. With C: on the temporary
// folder and D: on board, board/uploads-2024 is D:\UPLOADS-.202 and not C:\BOARD\UPLOADS-.202. The
// long name is cut to eight characters and the next three become the extension, so the final 4 is
// dropped.
TEST_F(FileSystem, CurrentDirectoryIsTheWorkingFolderOnItsDeepestDrive) {
  fs::create_directories(temp_ / "board/uploads-2024/sub");
  fs::create_directories(temp_ / "other");
  fs::create_symlink(temp_ / "board", temp_ / "link");
  const CurrentCase cases[] = {
      {{{'C', ""}}, "board", 'C', "\\BOARD"},
      {{{'C', ""}},
       "board/uploads-2024/sub",
       'C',
       "\\BOARD\\UPLOADS-.202\\SUB"},
      {{{'C', ""}, {'D', "board"}},
       "board/uploads-2024",
       'D',
       "\\UPLOADS-.202"},
      {{{'D', "board"}}, "board", 'D', "\\"},
      {{{'c', "other"}, {'E', ""}}, "board", 'E', "\\BOARD"},
      // Real paths are compared: the drive's folder is a symbolic link.
      {{{'F', "link"}}, "board/uploads-2024", 'F', "\\UPLOADS-.202"},
  };
  for (const CurrentCase& c : cases) {
    // The table holds names relative to temp_, whose path is known only at run time, so the full
    // paths are put together here.
    DriveList drives;
    for (const auto& [letter, folder] : c.drives)
      drives.emplace_back(letter, temp_ / folder);
    ASSERT_EQ(std::nullopt, Initialise(drives, temp_ / c.working)) << c.working;
    EXPECT_EQ(c.drive, CurrentDrive()) << c.working;
    EXPECT_EQ(c.directory, CurrentDirectory(c.drive)) << c.working;
    // A drive that is not the current one stands at its root, whether it is mapped, as C: in the
    // third case, or not, as D: in the first.
    EXPECT_EQ("\\", CurrentDirectory(c.drive == 'C' ? 'D' : 'C'));
    EXPECT_TRUE(AnyDriveMapped());
  }
}

TEST_F(FileSystem, EnvironmentMapsDrivesAndTheSetupOverrides) {
  WriteFile(temp_ / "board/x.txt", "BOARD");
  WriteFile(temp_ / "other/x.txt", "OTHER");
  // Relative folders are taken from the working folder.
  setenv("IRTALL_DRIVE_d", "board", 1);
  // E: is set both here and in the setup below, to different folders, so the contents read tell
  // which one won. D: comes from the environment alone, with a lower-case letter.
  setenv("IRTALL_DRIVE_E", (temp_ / "board").c_str(), 1);
  ASSERT_EQ(std::nullopt, Initialise({{'E', temp_ / "other"}}));
  EXPECT_EQ("BOARD", Read("D:\\X.TXT"));
  EXPECT_EQ("OTHER", Read("E:\\X.TXT"));
  // No mapped drive holds the working folder, and C: is free for it.
  EXPECT_EQ('C', CurrentDrive());
}

struct RefusedCase {
  DriveList drives;
  std::string working;
  std::string_view named;  // what the line must name
};

TEST_F(FileSystem, RefusesAWorkingFolderWithoutADosName) {
  fs::create_directories(temp_ / "board");
  fs::create_directories(temp_ / "other");
  fs::create_directories(temp_ / "a+b");
  fs::create_directories(temp_ / "DIR");
  fs::create_directories(temp_ / "dir");
  // In the first two cases C: is taken by a folder that does not hold the working folder, so there
  // is no drive left to name it; the line must name both the variable to set and the folder. "a+b"
  // fails because "+" has no place in a DOS name.
  const RefusedCase cases[] = {
      {{{'C', "other"}}, "board", "IRTALL_DRIVE_"},
      {{{'C', "other"}}, "board", "/board"},
      {{}, "missing", "/missing"},
      {{{'C', ""}}, "a+b", "a+b"},
      // Its DOS name leads to the exact DIR beside it.
      {{{'C', ""}}, "dir", "dir"},
  };
  for (const RefusedCase& c : cases) {
    DriveList drives;
    for (const auto& [letter, folder] : c.drives)
      drives.emplace_back(letter, temp_ / folder);
    std::optional<std::string> refusal = Initialise(drives, temp_ / c.working);
    ASSERT_TRUE(refusal.has_value()) << c.working;
    EXPECT_NE(std::string::npos, refusal->find(c.named)) << *refusal;
    // The refusal is meant to be shown as one line, so a line break in it is an error.
    EXPECT_EQ(std::string::npos, refusal->find('\n')) << *refusal;
  }
}

TEST_F(FileSystem, LookupIgnoresCaseAndFitsLongHostNames) {
  WriteFile(temp_ / "Areas/farea1.bbs", "AREAS");
  // "uploads-2024" needs fitting as well as case folding, while "Files.Bbs" needs case folding
  // alone.
  WriteFile(temp_ / "uploads-2024/Files.Bbs", "UPLOADS");
  EXPECT_EQ("AREAS", Read("C:\\AREAS\\FAREA1.BBS"));
  EXPECT_EQ("UPLOADS", Read("C:\\UPLOADS-.202\\FILES.BBS"));
}

// As in DOSBox: of names that differ only in case, the first the folder
// lists has the name, and the others their short names.
TEST_F(FileSystem, ExactNameWinsThenTheFirstListed) {
  WriteFile(temp_ / "ABCDEFGH.-IJ", "exact");
  // Fits to the same name and sorts before it.
  WriteFile(temp_ / "ABCDEFGH-IJ", "fitted");
  WriteFile(temp_ / "a/files.BBS", "files.BBS");
  WriteFile(temp_ / "a/Files.bbs", "Files.bbs");
  // The order in which the host lists two names is not fixed, so the test asks for it and expects
  // the lookups to follow: listed[0] gets FILES.BBS and listed[1] the short name FILES~1.BBS.
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(temp_ / "a"))
    listed.push_back(entry.path().filename());
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ("exact", Read("C:\\ABCDEFGH.-IJ"));
  EXPECT_EQ(listed[0], Read("C:\\A\\FILES.BBS"));
  EXPECT_EQ(listed[1], Read("C:\\A\\FILES~1.BBS"));
  WriteFile(temp_ / "a/FILES.BBS", "exact");
  // The new file was written behind the back of the lookups, which may still remember the folder
  // as it was. Forgetting it makes them look again, and the exact name then beats both twins.
  ForgetFolders();
  EXPECT_EQ("exact", Read("C:\\A\\FILES.BBS"));
  // The same once the folder's listing has been read.
  EXPECT_TRUE(FindFirstEntry("C:\\*.*").found);
  EXPECT_EQ("exact", Read("C:\\ABCDEFGH.-IJ"));
  EXPECT_TRUE(FindFirstEntry("C:\\A\\*.*").found);
  EXPECT_EQ("exact", Read("C:\\A\\FILES.BBS"));
}

// A folder is known by the kind its lookup saw, exact name or listing; a
// link is followed to learn what it names.
TEST_F(FileSystem, FoldersAreFoundThroughLinksAndFilesAreNotFolders) {
  WriteFile(temp_ / "real/Files.Bbs", "real");
  // LINKED is already spelled as the DOS name and can be found directly, while Mixed has to be
  // found by comparing listed names. Both ways must see that the link leads to a folder.
  fs::create_symlink("real", temp_ / "LINKED");
  fs::create_symlink("real", temp_ / "Mixed");
  fs::create_symlink("real/Files.Bbs", temp_ / "filelink");
  fs::create_symlink("nowhere", temp_ / "dangling");
  WriteFile(temp_ / "plain", "x");
  EXPECT_EQ("real", Read("C:\\LINKED\\FILES.BBS"));
  EXPECT_EQ("real", Read("C:\\MIXED\\FILES.BBS"));
  EXPECT_EQ("real", Read("C:\\FILELINK"));
  // A link to a file, a link to nothing and a plain file are all no folder, so a path through them
  // is "path not found", 76, and not "file not found".
  for (const char* name :
       {"C:\\FILELINK\\X", "C:\\DANGLING\\X", "C:\\PLAIN\\X"})
    EXPECT_EQ("failure 76", Read(name)) << name;
  // The same once the root's listing has been read.
  EXPECT_TRUE(FindFirstEntry("C:\\*.*").found);
  EXPECT_EQ("real", Read("C:\\MIXED\\FILES.BBS"));
  EXPECT_EQ("failure 76", Read("C:\\PLAIN\\X"));
}

// More folders than the lookups keep in mind: each is found again after it
// has been let go, in any order.
TEST_F(FileSystem, LookupsOfMoreFoldersThanAreKeptStillFindEveryOne) {
  constexpr int kFolders = 300;
  // The remainders mix exact and other spellings of folder and file: area 3 is AREA3/FILES.BBS,
  // exact in both, and area 2 is Area2/Files.bbs, exact in neither. Each file holds its own
  // number, so a lookup that lands in the wrong folder is noticed.
  for (int i = 0; i < kFolders; ++i)
    WriteFile(temp_ / ((i % 2 == 0 ? "Area" : "AREA") + std::to_string(i) +
                       (i % 3 == 0 ? "/FILES.BBS" : "/Files.bbs")),
              std::to_string(i));
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kFolders; ++i) {
      // The second pass runs from 299 down to 0. It meets the folders used last first, then those
      // that were let go longest ago.
      int area = pass == 0 ? i : kFolders - 1 - i;
      std::string name = "C:\\AREA" + std::to_string(area) + "\\FILES.BBS";
      ASSERT_TRUE(FindFirstEntry(name).found) << name;
      ASSERT_EQ(std::to_string(area), Read(name)) << name;
    }
  }
}

// Areas that take turns among more parent folders than the lookups keep
// recent listings of: every folder is still read once.
TEST_F(FileSystem, AreasTakingTurnsAmongParentsReadEachFolderOnce) {
  // Twice the room for listings, so that by the time a parent's turn comes round again, others
  // have taken the place of its listing.
  constexpr int kParents = 2 * static_cast<int>(kListingRoom);
  constexpr int kAreasEach = 3;
  auto area = [](int parent, int number) {
    return "P" + std::to_string(parent) + "\\A" + std::to_string(number);
  };
  for (int parent = 0; parent < kParents; ++parent)
    for (int number = 0; number < kAreasEach; ++number)
      WriteFile(temp_ / ("p" + std::to_string(parent) + "/a" +
                         std::to_string(number) + "/files.bbs"),
                area(parent, number));
  // The parents are the inner loop here, unlike above: the second area of a parent is asked for
  // after all parents have had their first. With room for N listings there are 2N parents and 6N
  // areas, so the count below is 1 + 2N + 6N reads. A parent read again on each turn would push it
  // higher.
  for (int number = 0; number < kAreasEach; ++number)
    for (int parent = 0; parent < kParents; ++parent) {
      std::string name = "C:\\" + area(parent, number) + "\\FILES.BBS";
      ASSERT_TRUE(FindFirstEntry(name).found) << name;
      ASSERT_EQ(area(parent, number), Read(name)) << name;
    }
  // The root, each parent and each area's folder.
  EXPECT_EQ(1u + kParents + kParents * kAreasEach, Table().listings.reads);
}

// Reading goes on to the file's real end: past the size it had when it was
// opened when it has grown, and short of it when it has shrunk.
TEST_F(FileSystem, ReadingEndsWhereTheFileEnds) {
  WriteFile(temp_ / "grows", "1234567");
  // Fourteen bytes are two full blocks. After the cut to 3 the first read gives 3 bytes and the
  // next 0. The other file grows from one block of 7 to 9 bytes, so a reader that trusted the size
  // at opening would miss the last 2.
  WriteFile(temp_ / "shrinks", "12345678901234");
  OpenResult grows = OpenForReading("C:\\GROWS");
  OpenResult shrinks = OpenForReading("C:\\SHRINKS");
  WriteFile(temp_ / "grows", "123456789");
  fs::resize_file(temp_ / "shrinks", 3);
  for (auto [opened, expected] :
       {std::pair{grows, "123456789"}, std::pair{shrinks, "123"}}) {
    ASSERT_EQ(FailureNumber::None, opened.failure);
    std::string content;
    char block[7];
    for (IoResult read; (read = ReadHandle(opened.handle, block, 7)).count;)
      content.append(block, read.count);
    EXPECT_EQ(expected, content);
    // Reading again at the end must go on giving 0, not an error or old bytes.
    EXPECT_EQ(0u, ReadHandle(opened.handle, block, 7).count);
    CloseHandle(opened.handle);
  }
}

TEST_F(FileSystem, HostNamesWithoutADosNameAreInvisible) {
  // Each name breaks a different rule: two dots, a leading dot, "+", a wildcard character, and a
  // backslash inside a host name.
  for (const char* name : {"bull1.5.ans", ".hidden", "a+b", "x*y", "ab\\c"})
    WriteFile(temp_ / (std::string("odd/") + name), "x");
  ASSERT_EQ(std::nullopt, Initialise({{'D', temp_ / "odd"}}));
  // A drive's root holds no "." or ".." to match, so *.* finds nothing when no host name can be
  // shown.
  EXPECT_FALSE(FindFirstEntry("D:\\*.*").found);
  // The backslash in the DOS path separates folders, so this asks for C in the folder AB, which
  // does not exist. The host file named ab\c must not answer.
  EXPECT_EQ("failure 76", Read("D:\\AB\\C"));
}

// A board folder; C: is the temporary folder, the run starts in AREA1.
class FileSystemBoard : public FileSystem {
 protected:
  void SetUp() override {
    // The base class clears the variables and maps C: first; the drives are mapped again below,
    // once the folders exist.
    FileSystem::SetUp();
    WriteFile(temp_ / "FILES.BBS", "root list");
    WriteFile(temp_ / "readme", "no extension");
    WriteFile(temp_ / "area1/files.bbs", "area list");
    WriteFile(temp_ / "plain.txt", "plain");
    WriteFile(temp_ / "ro.txt", "read-only");
    fs::permissions(temp_ / "ro.txt", fs::perms::owner_read);
    fs::create_directories(temp_ / "empty");
    fs::create_directories(temp_ / "uploads-2024");
    // A pipe is neither a file nor a folder. Opening one for reading normally waits for a writer,
    // so a reader that did not refuse it would hang the test.
    ASSERT_EQ(0, mkfifo((temp_ / "pipe").c_str(), 0644));
    // D: has no folder behind it and E: has a plain file. Both mappings are accepted here and fail
    // later, when a name on the drive is used, as DiskNotReady.
    ASSERT_EQ(std::nullopt, Initialise({{'C', temp_.path()},
                                        {'D', temp_ / "missing"},
                                        {'E', temp_ / "plain.txt"}},
                                       temp_ / "area1"));
  }
};

// `failure` defaults to None because a name that is simply not there is an answer, not a failure.
struct SearchCase {
  std::string_view name;
  bool found;
  FailureNumber failure = FailureNumber::None;
};

// Names without a leading backslash start in AREA1, so "..\README" is in the root and
// "..\..\README" would leave the drive. Each "?" takes one character here: "\READM?" fits the six
// letters of README and "\READ?" does not. A letter with no drive, F:, is merely not found, while
// D: and E: are mapped but unusable and give DiskNotReady.
constexpr SearchCase kSearchCases[] = {
    {"FILES.BBS", true},
    {"files.bbs", true},
    {"\\FILES.BBS", true},
    {"C:FILES.BBS", true},
    {"c:\\AREA1/FILES.BBS", true},
    {".\\FILES.BBS", true},
    {"..\\README", true},
    {"\\AREA1\\..\\AREA1\\.\\FILES.BBS", true},
    {"..\\..\\README", false},
    {"\\AREA1", true},
    {"\\UPLOADS-.202", true},
    {"\\uploads-2024", true},
    {"\\*.*", true},
    {"\\FILES.*", true},
    {"\\README.*", true},
    {"\\README", true},
    {"\\READ*", true},
    {"\\READM?", true},
    {"\\?EADME", true},
    {"\\READ?", false},
    {"\\F*S.BBS", true},
    {"\\*.BB", false},
    {"\\*.BB?", true},
    {"\\X*", false},
    // As on DOS, every folder but the root holds "." and "..".
    {"\\EMPTY\\*.*", true},
    {"\\EMPTY\\X*", false},
    {"\\A*\\FILES.BBS", false},
    {"\\NOPE\\FILES.BBS", false},
    {"\\FILES.BBS\\X", false},
    {"\\AREA1\\", false},
    {"\\AREA1\\\\FILES.BBS", false},
    {"\\FI+ES.BBS", false},
    {"", false},
    {"\\", false},
    {"C:\\", false},
    {"C:", false},
    {"1:\\FILES.BBS", false},
    {"F:\\FILES.BBS", false},
    {"F:*.*", false},
    {"D:\\FILES.BBS", false, FailureNumber::DiskNotReady},
    {"D:*.*", false, FailureNumber::DiskNotReady},
    {"E:\\X", false, FailureNumber::DiskNotReady},
};

TEST_F(FileSystemBoard, FindFirstEntryMatchesAsDosDoes) {
  for (const SearchCase& c : kSearchCases) {
    SearchResult search = FindFirstEntry(c.name);
    EXPECT_EQ(c.found, search.found) << testing::PrintToString(c.name);
    EXPECT_EQ(Number(c.failure), Number(search.failure))
        << testing::PrintToString(c.name);
  }
}

// Used for opening and for replacing, which sort their refusals by the same numbers.
struct OpenCase {
  std::string_view name;
  FailureNumber failure;
};

// Unlike a search, an open must say why it failed: a missing file, a missing folder, something
// that is no file, a drive that is not ready, and a letter with no drive each have their own
// number.
constexpr OpenCase kReadCases[] = {
    {"C:\\AREA1\\FILES.BBS", FailureNumber::None},
    {"C:\\AREA1\\NOPE.BBS", FailureNumber::FileNotFound},
    {"C:\\NOPE\\FILES.BBS", FailureNumber::PathNotFound},
    {"C:\\PLAIN.TXT\\X", FailureNumber::PathNotFound},
    {"C:\\EMPTY", FailureNumber::PathFileAccessError},
    {"C:\\PIPE", FailureNumber::PathFileAccessError},
    {"C:\\", FailureNumber::PathFileAccessError},
    {"D:\\X", FailureNumber::DiskNotReady},
    {"E:\\X", FailureNumber::DiskNotReady},
    {"F:\\X", FailureNumber::DeviceUnavailable},
};

TEST_F(FileSystemBoard, OpenForReadingSortsItsRefusals) {
  for (const OpenCase& c : kReadCases) {
    OpenResult opened = OpenForReading(c.name);
    EXPECT_EQ(Number(c.failure), Number(opened.failure))
        << testing::PrintToString(c.name);
    // A refused open gives no handle, so there is something to close only on success.
    if (opened.failure == FailureNumber::None)
      CloseHandle(opened.handle);
  }
}

// Reads the process's own descriptors from /proc, so it works on Linux. The iterator's descriptor
// may be in the count, but equally in each call, so two counts can be compared though one alone
// means little.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(
      fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The probe may open what it finds: the open after it sorts out the same
// refusals, and no descriptor outlives the two, nor a probe with no open.
TEST_F(FileSystemBoard, AProbeBeforeTheOpenChangesNothingAndLeavesNothingOpen) {
  std::size_t before = OpenDescriptors();
  for (const OpenCase& c : kReadCases) {
    FindFirstEntry(c.name);
    OpenResult opened = OpenForReading(c.name);
    EXPECT_EQ(Number(c.failure), Number(opened.failure))
        << testing::PrintToString(c.name);
    if (opened.failure == FailureNumber::None)
      CloseHandle(opened.handle);
    // This second probe has no open after it to take over what it may hold, which is the case most
    // likely to leave a descriptor behind.
    FindFirstEntry(c.name);
  }
  // What the lookups still keep is let go before counting, so that only real leftovers make a
  // difference.
  ForgetFolders();
  EXPECT_EQ(before, OpenDescriptors());
}

constexpr OpenCase kReplaceCases[] = {
    {"C:\\NOPE\\BULL0.ANS", FailureNumber::PathNotFound},
    {"C:\\PLAIN.TXT\\BULL0.ANS", FailureNumber::PathNotFound},
    {"C:\\EMPTY", FailureNumber::PathFileAccessError},
    {"C:\\PIPE", FailureNumber::PathFileAccessError},
    {"C:\\RO.TXT", FailureNumber::PathFileAccessError},
    {"C:\\", FailureNumber::PathFileAccessError},
    {"D:\\BULL0.ANS", FailureNumber::DiskNotReady},
    {"F:\\BULL0.ANS", FailureNumber::DeviceUnavailable},
};

TEST_F(FileSystemBoard, BeginReplacementRefusesAndCreatesNothing) {
  // Taken before the refusals and compared after them, so an empty target or a temporary file left
  // by a refused begin would show.
  std::vector<std::string> before = ListTree(temp_.path());
  for (const OpenCase& c : kReplaceCases) {
    ReplacementResult begun = BeginReplacement(c.name);
    EXPECT_EQ(Number(c.failure), Number(begun.failure))
        << testing::PrintToString(c.name);
    // A refusal must give -1, which the callers can tell from a usable slot.
    EXPECT_EQ(-1, begun.slot) << testing::PrintToString(c.name);
  }
  EXPECT_EQ(before, ListTree(temp_.path()));
  EXPECT_EQ("read-only", ReadFile(temp_ / "ro.txt"));
}

TEST_F(FileSystem, AVanishedFolderIsMissingAndAVanishedDriveNotReady) {
  WriteFile(temp_ / "d/areas/x.txt", "x");
  ASSERT_EQ(std::nullopt, Initialise({{'D', temp_ / "d"}}));
  ASSERT_EQ("x", Read("D:\\AREAS\\X.TXT"));
  fs::remove_all(temp_ / "d/areas");
  // The folder was found a moment ago and may still be remembered, yet it must now count as
  // missing. The drive's own folder is there, so this is 76 and not 71.
  EXPECT_EQ("failure 76", Read("D:\\AREAS\\OTHER.TXT"));
  WriteFile(temp_ / "d/areas/x.txt", "x");
  // The folder is back under the same name and must be found again, so the earlier miss may not
  // stick.
  ASSERT_EQ("x", Read("D:\\AREAS\\X.TXT"));
  fs::remove_all(temp_ / "d/areas");
  // This time the very file that was just read is asked for, not another one in the folder.
  EXPECT_EQ("failure 76", Read("D:\\AREAS\\X.TXT"));
  fs::remove_all(temp_ / "d");
  // The same name now gives 71, DiskNotReady, since the drive's folder itself is gone. A search
  // and a replacement must judge it alike.
  EXPECT_EQ("failure 71", Read("D:\\AREAS\\X.TXT"));
  EXPECT_EQ(Number(FailureNumber::DiskNotReady),
            Number(FindFirstEntry("D:\\AREAS\\X.TXT").failure));
  EXPECT_EQ(Number(FailureNumber::DiskNotReady),
            Number(BeginReplacement("D:\\BULL0.ANS").failure));
}

TEST_F(FileSystem, CommitReplacesALongerFileAndKeepsItsMode) {
  // The umask would take the group's write bit from a new file.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write |
                         fs::perms::group_read | fs::perms::group_write;
  // The old text is longer than "new", so writing over it in place without cutting it would leave
  // a tail to be seen.
  WriteFile(temp_ / "display/bull0.ans", "an old bulletin, longer than new");
  fs::permissions(temp_ / "display/bull0.ans", mode);
  // Under this mask a new file asked for with mode 0660 would get 0640, so the old mode has to be
  // set explicitly to survive.
  mode_t mask = umask(022);
  EXPECT_EQ(FailureNumber::None, Replace("C:\\DISPLAY\\BULL0.ANS", "new"));
  umask(mask);
  EXPECT_EQ("new", ReadFile(temp_ / "display/bull0.ans"));
  EXPECT_EQ(mode, fs::status(temp_ / "display/bull0.ans").permissions());
  // The host's lower-case spelling is kept, and no temporary file stays beside it.
  EXPECT_EQ(std::vector<std::string>{"bull0.ans"}, ListTree(temp_ / "display"));
}

TEST_F(FileSystem, ANewBulletinGetsItsDosNameAndJoinsTheListing) {
  fs::create_directories(temp_ / "display");
  // A new file has no old mode to keep, so the umask decides: 0666 without the bits of 027 is
  // 0640, the mode expected below.
  mode_t mask = umask(027);
  // The folder's listing is read before the bulletin exists.
  EXPECT_FALSE(FindFirstEntry("C:\\DISPLAY\\BULL*.*").found);
  EXPECT_EQ(FailureNumber::None, Replace("C:\\DISPLAY\\BULL0.ANS", "new"));
  umask(mask);
  // The first search left a listing without the bulletin. This one succeeds only if the commit has
  // brought what is remembered up to date.
  EXPECT_TRUE(FindFirstEntry("C:\\DISPLAY\\BULL*.*").found);
  // There is no host name to keep, so the file is created with the upper-case DOS name.
  EXPECT_EQ(std::vector<std::string>{"BULL0.ANS"}, ListTree(temp_ / "display"));
  EXPECT_EQ(
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::status(temp_ / "display/BULL0.ANS").permissions());
  EXPECT_EQ("new", Read("C:\\DISPLAY\\BULL0.ANS"));
}

// A link at the bulletin's name is replaced, never followed: a folder that
// others may write cannot send the bulletin anywhere.
TEST_F(FileSystem, ASymbolicLinkAtTheBulletinsNameIsReplacedNotFollowed) {
  WriteFile(temp_ / "real/bull0.dat", "old bulletin");
  fs::create_directories(temp_ / "display");
  // One link leads to a real file and the other to nothing, so both a followed link and a target
  // created through one would be noticed.
  fs::create_symlink("../real/bull0.dat", temp_ / "display/bull0.ans");
  fs::create_symlink("/nowhere", temp_ / "display/bull0.asc");
  EXPECT_EQ(FailureNumber::None, Replace("C:\\DISPLAY\\BULL0.ANS", "new"));
  EXPECT_EQ(FailureNumber::None, Replace("C:\\DISPLAY\\BULL0.ASC", "new"));
  for (const char* name : {"bull0.ans", "bull0.asc"}) {
    EXPECT_FALSE(fs::is_symlink(temp_ / ("display/" + std::string(name))))
        << name;
    EXPECT_EQ("new", ReadFile(temp_ / ("display/" + std::string(name))));
  }
  EXPECT_EQ("old bulletin", ReadFile(temp_ / "real/bull0.dat"));
  // The new files take over the links' own lower-case names, with nothing left beside them.
  EXPECT_EQ((std::vector<std::string>{"bull0.ans", "bull0.asc"}),
            ListTree(temp_ / "display"));
}

// Named temporary files, where the file system has no nameless ones, are
// removed as surely.
int RefuseNamelessFiles(const char* call) {
  // The hook gets the name of the call about to be made. EOPNOTSUPP is what a file system without
  // nameless files answers; 0 lets every other call go ahead.
  return std::string_view(call) == "open_tmpfile" ? EOPNOTSUPP : 0;
}

TEST_F(FileSystem, AbandonLeavesTheOldFileAndNoTemporaryFile) {
  // The line ending and the final 0x1A byte show that the old file stays as it was, byte for byte.
  WriteFile(temp_ / "BULL0.ANS", "old\r\n\x1a");
  // Four runs: nameless and named temporary files, each abandoned once before and once after it is
  // finished.
  for (bool nameless : {true, false}) {
    SetFaultHook(nameless ? nullptr : RefuseNamelessFiles);
    for (bool finished : {false, true}) {
      ReplacementResult begun = BeginReplacement("C:\\BULL0.ANS");
      ASSERT_EQ(FailureNumber::None, begun.failure);
      // A nameless file is in no listing, so just BULL0.ANS is seen; a named one makes it two
      // entries.
      EXPECT_EQ(nameless ? 1u : 2u, ListTree(temp_.path()).size());
      WriteReplacement(begun.slot, "new", 3);
      if (finished) {
        EXPECT_EQ(FailureNumber::None, FinishReplacement(begun.slot));
      }
      AbandonReplacement(begun.slot);
      EXPECT_EQ("old\r\n\x1a", ReadFile(temp_ / "BULL0.ANS"));
      EXPECT_EQ(std::vector<std::string>{"BULL0.ANS"}, ListTree(temp_.path()));
    }
  }
  // The hook is shared by the whole process and would make later tests use named files as well.
  SetFaultHook(nullptr);
}

TEST_F(FileSystem, ASignalRemovesTheTemporaryFiles) {
  WriteFile(temp_ / "BULL0.ANS", "old");
  // The signal ends the process that gets it, so a child takes it and the parent looks at what is
  // left.
  pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    // Nameless files vanish with the process anyway. Named ones need the handler to remove them,
    // so they are forced here, in the child alone.
    SetFaultHook(RefuseNamelessFiles);
    InstallSignalCleanup();
    // Two replacements are open at once, one over an existing file and one for a new name; the
    // signal must clean up after both.
    ReplacementResult colour = BeginReplacement("C:\\BULL0.ANS");
    ReplacementResult plain = BeginReplacement("C:\\BULL0.ASC");
    if (colour.slot < 0 || plain.slot < 0)
      _exit(1);
    WriteReplacement(colour.slot, "new", 3);
    std::raise(SIGTERM);
    // Reached only if the handler returned. _exit is used in the child so that it neither runs the
    // fixture's cleanup nor goes on with the other tests.
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // The handler leaves by exiting, not by dying of the signal: the status is 128 + 15 = 143, and 1
  // or 2 would mean the child failed on its own.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(status));
  EXPECT_EQ("old", ReadFile(temp_ / "BULL0.ANS"));
  EXPECT_EQ(std::vector<std::string>{"BULL0.ANS"}, ListTree(temp_.path()));
}

// A tiny tmpfs, which only root may mount.
class ScopedTmpfs {
 public:
  explicit ScopedTmpfs(const std::string& folder) : folder_(folder) {
    fs::create_directories(folder);
    // Without root the && stops before mount is run, and the tests skip themselves by asking
    // mounted().
    mounted_ = geteuid() == 0 &&
               Run("mount -t tmpfs -o size=16k tmpfs '" + folder + "'");
  }
  // A test's local disk is destroyed before the fixture's temp_, so the file system is unmounted
  // before the folder it sits on is removed.
  ~ScopedTmpfs() {
    if (mounted_)
      Run("umount '" + folder_ + "'");
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() { return Run("mount -o remount,ro '" + folder_ + "'"); }

 private:
  // True when the command exits with 0. Its error output is dropped, since a failed mount is an
  // expected answer.
  static bool Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
  }
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(FileSystem, AFullDiskGivesAShortWriteThenDiskFull) {
  ScopedTmpfs disk(temp_ / "disk");
  if (!disk.mounted())
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  ASSERT_EQ(std::nullopt, Initialise({{'D', temp_ / "disk"}}));
  ReplacementResult begun = BeginReplacement("D:\\BULL0.ANS");
  ASSERT_EQ(FailureNumber::None, begun.failure);
  // 6000 is no multiple of a page, so the disk fills inside a write.
  const std::string block(6000, 'x');
  IoResult written;
  // 16k is 16384 bytes: two blocks take 12000, and the third finds room for about 4384 of its
  // 6000. Ten rounds are more than enough and keep the loop from running on if the disk never
  // fills.
  for (int i = 0; i < 10; ++i) {
    written = WriteReplacement(begun.slot, block.data(), block.size());
    if (written.count < block.size() || written.failure != FailureNumber::None)
      break;
  }
  // The write that fills the disk reports the part that fitted and no failure. DiskFull comes with
  // the next one, which stores nothing.
  EXPECT_EQ(FailureNumber::None, written.failure);
  EXPECT_GT(written.count, 0u);
  EXPECT_LT(written.count, block.size());
  written = WriteReplacement(begun.slot, block.data(), block.size());
  EXPECT_EQ(Number(FailureNumber::DiskFull), Number(written.failure));
  EXPECT_EQ(0u, written.count);
  AbandonReplacement(begun.slot);
  // Abandoning must work on a full disk too and give all the space back.
  EXPECT_TRUE(ListTree(temp_ / "disk").empty());
}

TEST_F(FileSystem, AReadOnlyFileSystemIsWriteProtected) {
  ScopedTmpfs disk(temp_ / "disk");
  if (!disk.mounted())
    GTEST_SKIP() << "needs root to mount a small tmpfs";
  // The old bulletin has to be written before the remount, after which nothing can be created
  // here.
  WriteFile(temp_ / "disk/BULL0.ANS", "old");
  ASSERT_TRUE(disk.MakeReadOnly());
  ASSERT_EQ(std::nullopt, Initialise({{'D', temp_ / "disk"}}));
  // An existing bulletin and a new name are both tried: the refusal comes from the file system, so
  // it must not depend on whether the file is there.
  for (std::string_view name : {"D:\\BULL0.ANS", "D:\\BULL0.ASC"})
    EXPECT_EQ(Number(FailureNumber::PermissionDenied),
              Number(BeginReplacement(name).failure))
        << name;
  EXPECT_EQ("old", ReadFile(temp_ / "disk/BULL0.ANS"));
}

}  // namespace
}  // namespace irtall::host
