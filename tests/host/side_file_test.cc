// SPDX-License-Identifier: MIT
#include "host/side_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "folder_view.h"
#include "host/fault_seam.h"
#include "test_util.h"

namespace irtall::host {
namespace {

namespace fs = std::filesystem;
using testing_util::ListTree;
using testing_util::ReadFile;
using testing_util::ScopedTempDir;
using testing_util::WriteFile;

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status));
  return status.st_mode & 07777;
}

TEST(ReplaceSideFile, PutsTheNewFileInPlaceWithTheOldOnesMode) {
  ScopedTempDir folder;
  const std::string path = folder / "tally.json";
  ASSERT_EQ(FailureNumber::None, ReplaceSideFile(path, "new").failure);
  EXPECT_EQ("new", ReadFile(path));
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  ASSERT_EQ(FailureNumber::None, ReplaceSideFile(path, "newer").failure);
  EXPECT_EQ("newer", ReadFile(path));
  EXPECT_EQ(0640u, ModeOf(path));
  EXPECT_EQ(std::vector<std::string>{"tally.json"}, ListTree(folder.path()));
}

// A web root's page may be a link to somewhere the run must not write.
TEST(ReplaceSideFile, ReplacesASymbolicLinkAndLeavesItsTarget) {
  ScopedTempDir folder;
  WriteFile(folder / "target", "old");
  fs::create_symlink(folder / "target", folder / "page.html");
  ASSERT_EQ(FailureNumber::None,
            ReplaceSideFile(folder / "page.html", "new").failure);
  EXPECT_FALSE(fs::is_symlink(folder / "page.html"));
  EXPECT_EQ("new", ReadFile(folder / "page.html"));
  EXPECT_EQ("old", ReadFile(folder / "target"));
}

const char* faultyCall = "";
int FailNamedCall(const char* call) {
  return std::strcmp(call, faultyCall) == 0 ? EIO : 0;
}

// Whatever step fails, the old file stays whole and nothing else is left.
TEST(ReplaceSideFile, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  for (const char* call : {"openat", "write", "fsync", "close", "renameat"}) {
    ScopedTempDir folder;
    const std::string path = folder / "m.prom";
    WriteFile(path, "old");
    faultyCall = call;
    SetFaultHook(FailNamedCall);
    SideFileResult result = ReplaceSideFile(path, "new");
    SetFaultHook(nullptr);
    EXPECT_EQ(FailureNumber::DeviceIoError, result.failure) << call;
    EXPECT_EQ(std::strerror(EIO), result.problem) << call;
    EXPECT_EQ("old", ReadFile(path)) << call;
    EXPECT_EQ(std::vector<std::string>{"m.prom"}, ListTree(folder.path()))
        << call;
  }
}

// A draft holds what is written as it is made and has no name till it is
// placed: the head goes into the room left for it, the rest after.
TEST(SideDraft, IsWrittenAsMadeAndPlacedWithItsHead) {
  ScopedTempDir folder;
  const std::string path = folder / "tally.json";
  WriteFile(path, "old");
  ASSERT_EQ(0, chmod(path.c_str(), 0640));
  SideDraft draft(path);
  ASSERT_TRUE(draft.open());
  draft.Skip(4);
  draft.Append("middle ");
  EXPECT_EQ("middle ", draft.ReadFrom(4));
  EXPECT_EQ(std::vector<std::string>{"tally.json"}, ListTree(folder.path()));
  EXPECT_EQ("old", ReadFile(path));
  std::vector<SideFileResult> results =
      ReplaceSideFiles({{.path = path,
                         .pieces = {"and ", "end"},
                         .draft = &draft,
                         .head = "head"}});
  EXPECT_EQ(FailureNumber::None, results.at(0).failure)
      << results.at(0).problem;
  EXPECT_EQ("headmiddle and end", ReadFile(path));
  EXPECT_EQ(0640u, ModeOf(path));
  EXPECT_EQ(std::vector<std::string>{"tally.json"}, ListTree(folder.path()));
}

// A draft's file fails as any other: the old file stays and nothing is left,
// and a draft given up leaves nothing either; the other files still go.
TEST(SideDraft, AFailureLeavesTheOldFileAndTheOthersGo) {
  for (const char* call : {"write", "fsync", "linkat", "renameat"}) {
    ScopedTempDir folder;
    const std::string path = folder / "m.prom";
    WriteFile(path, "old");
    {
      SideDraft givenUp(folder / "other.html");
      givenUp.Append("never placed");
    }
    SideDraft draft(path);
    ASSERT_TRUE(draft.open());
    faultyCall = call;
    SetFaultHook(FailNamedCall);
    draft.Append("new");
    std::vector<SideFileResult> results = ReplaceSideFiles(
        {{.path = path, .pieces = {}, .draft = &draft, .head = {}},
         {.path = folder / "b.json", .pieces = {"b"}}});
    SetFaultHook(nullptr);
    EXPECT_EQ(FailureNumber::DeviceIoError, results.at(0).failure) << call;
    EXPECT_EQ("old", ReadFile(path)) << call;
    // Only a failure in the calls both files make stops the second.
    bool shared = std::strcmp(call, "linkat") != 0;
    EXPECT_EQ(shared, results.at(1).failure != FailureNumber::None) << call;
    std::vector<std::string> expected = {"m.prom"};
    if (!shared)
      expected.insert(expected.begin(), "b.json");
    EXPECT_EQ(expected, ListTree(folder.path())) << call;
  }
}

TEST(ReplaceSideFile, RefusesAFolderAndAMissingOne) {
  ScopedTempDir folder;
  fs::create_directory(folder / "page.html");
  SideFileResult onFolder = ReplaceSideFile(folder / "page.html", "x");
  EXPECT_NE(FailureNumber::None, onFolder.failure);
  EXPECT_EQ("it is a folder", onFolder.problem);
  SideFileResult missing = ReplaceSideFile(folder / "none/page.html", "x");
  EXPECT_EQ(FailureNumber::PathNotFound, missing.failure);
  EXPECT_EQ(std::vector<std::string>{"page.html/"}, ListTree(folder.path()));
}

}  // namespace
}  // namespace irtall::host
