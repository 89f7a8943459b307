// SPDX-License-Identifier: MIT
// The commit of a bulletin pair with its system calls failing one at a time,
// at every step of the protocol, on file systems with and without the
// exchange of two names and with and without nameless temporary files: the
// pair is both new or both old, an old bulletin that cannot be put back is
// kept under its documented name, and nothing else is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/fault_seam.h"
#include "host/file_system.h"
#include "test_util.h"

namespace irtall::host {
namespace {

namespace fs = std::filesystem;
using testing_util::ListTree;
using testing_util::ReadFile;
using testing_util::ScopedTempDir;
using testing_util::WriteFile;

// The fault to inject: the `from`th call of `call` (and every later one
// when `onward`) fails with `error`. A file system without the exchange
// refuses every renameat2 with EINVAL; one without nameless files refuses
// their open.
struct Fault {
  const char* call = "";
  int from = 0;
  bool onward = false;
  int error = EIO;
};

Fault fault;
bool noExchange = false;
bool noTmpfile = false;
bool noLinks = false;
int seen = 0;

int Inject(const char* call) {
  if (noExchange && std::strcmp(call, "renameat2") == 0)
    return EINVAL;
  if (noTmpfile && std::strcmp(call, "open_tmpfile") == 0)
    return EOPNOTSUPP;
  if (noLinks && std::strcmp(call, "linkat") == 0)
    return EPERM;
  if (std::strcmp(call, fault.call) != 0)
    return 0;
  ++seen;
  return seen == fault.from || (fault.onward && seen > fault.from) ? fault.error
                                                                   : 0;
}

int Number(FailureNumber failure) {
  return static_cast<int>(failure);
}

struct CommitCase {
  const char* what;
  Fault fault;
  bool failed;            // the commit reports a failure
  bool keptColour;        // the old colour bulletin is kept under its name
  bool newPlain = false;  // the plain bulletin did not exist
  bool noLinks = false;   // the file system refuses hard links
};

// Steps of a pair's commit: name T (nameless files only), exchange or back
// up and rename, then remove the old versions.
const CommitCase kExchangeCases[] = {
    {"naming the colour file", {"linkat", 1}, true, false},
    {"naming the plain file", {"linkat", 2}, true, false},
    {"exchanging the colour bulletin", {"renameat2", 1}, true, false},
    {"exchanging the plain bulletin", {"renameat2", 2}, true, false},
    {"the exchange and its undo", {"renameat2", 2, true}, true, true},
    {"creating the plain bulletin", {"renameat2", 2}, true, false, true},
    {"creating it, and the undo", {"renameat2", 2, true}, true, true, true},
    {"syncing the temporary file", {"fsync", 1}, true, false},
    {"removing the old versions", {"unlink", 1, true}, false, false},
};

const CommitCase kBackupCases[] = {
    {"backing up the colour bulletin", {"linkat", 1}, true, false},
    {"a link refused: a copy", {"linkat", 1, true, EPERM}, false, false},
    {"copying it", {"write", 1, true}, true, false, false, true},
    {"the undo, and the copy that keeps the old one",
     {"rename", 2, true},
     true,
     true,
     false,
     true},
    {"renaming over the colour bulletin", {"rename", 1}, true, false},
    {"renaming over the plain bulletin", {"rename", 2}, true, false},
    {"the rename and its undo", {"rename", 2, true}, true, true},
    {"creating the plain bulletin", {"rename", 2}, true, false, true},
    {"removing the backups", {"unlink", 1, true}, false, false},
};

class Commit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::nullopt, InitialiseDrives({.workingFolder = temp_.path()}));
    fs::create_directories(temp_ / "DISPLAY");
  }
  void TearDown() override {
    SetFaultHook(nullptr);
    noExchange = noTmpfile = false;
  }

  // Writes and commits a new pair with `c`'s fault; gives the failure.
  FailureNumber CommitPair(const CommitCase& c) {
    WriteFile(temp_ / "DISPLAY/BULL0.ANS", "old colour");
    fs::remove(temp_ / "DISPLAY/BULL0.ASC");
    if (!c.newPlain)
      WriteFile(temp_ / "DISPLAY/BULL0.ASC", "old plain");
    fault = {};
    SetFaultHook(Inject);
    std::vector<int> pair;
    for (const char* name :
         {"C:\\DISPLAY\\BULL0.ANS", "C:\\DISPLAY\\BULL0.ASC"}) {
      ReplacementResult begun = BeginReplacement(name);
      EXPECT_EQ(FailureNumber::None, begun.failure) << name;
      WriteReplacement(begun.slot, "new", 3);
      pair.push_back(begun.slot);
    }
    fault = c.fault;
    noLinks = c.noLinks;
    seen = 0;
    FailureNumber failure = CommitReplacements(pair);
    SetFaultHook(nullptr);
    noLinks = false;
    return failure;
  }

  void Check(const CommitCase& c) {
    SCOPED_TRACE(c.what);
    FailureNumber failure = CommitPair(c);
    const std::string oldPlain = c.newPlain ? "(none)" : "old plain";
    auto content = [&](const std::string& name) {
      return testing_util::PathExists(temp_ / ("DISPLAY/" + name))
                 ? ReadFile(temp_ / ("DISPLAY/" + name))
                 : "(none)";
    };
    std::vector<std::string> expected = {"DISPLAY/", "DISPLAY/BULL0.ANS"};
    if (!c.failed) {
      EXPECT_EQ(FailureNumber::None, failure);
      EXPECT_EQ("new", content("BULL0.ANS"));
      EXPECT_EQ("new", content("BULL0.ASC"));
    } else {
      EXPECT_NE(FailureNumber::None, failure);
      EXPECT_EQ(oldPlain, content("BULL0.ASC"));
      std::string kept =
          ".irtall-old-" + std::to_string(getpid()) + "-BULL0.ANS";
      if (c.keptColour) {
        EXPECT_EQ("new", content("BULL0.ANS"));
        EXPECT_EQ("old colour", content(kept));
        expected.push_back("DISPLAY/" + kept);
      } else {
        EXPECT_EQ("old colour", content("BULL0.ANS"));
      }
    }
    if (!c.failed || !c.newPlain)
      expected.push_back("DISPLAY/BULL0.ASC");
    std::vector<std::string> left = ListTree(temp_.path());
    if (std::string(c.fault.call) == "unlink") {
      // The old versions stay when they cannot be removed, and are said.
      EXPECT_EQ(expected.size() + 2, left.size());
    } else {
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(expected, left);
    }
    for (const std::string& entry : left)
      if (entry.find(".irtall-") != std::string::npos)
        fs::remove(temp_ / entry);
  }

  ScopedTempDir temp_;
};

TEST_F(Commit, EveryStepOfTheExchangeFailsSafely) {
  for (bool tmpfile : {true, false}) {
    noTmpfile = !tmpfile;
    for (const CommitCase& c : kExchangeCases) {
      // Named temporary files take no link at the commit.
      if (!tmpfile && std::string(c.fault.call) == "linkat")
        continue;
      SCOPED_TRACE(tmpfile ? "nameless temporary files" : "named ones");
      Check(c);
    }
  }
}

TEST_F(Commit, EveryStepOfTheBackupWayFailsSafely) {
  noExchange = true;
  noTmpfile = true;
  for (const CommitCase& c : kBackupCases)
    Check(c);
}

// A bulletin that another program makes after the replacement began is
// replaced as an old one is, with the exchange and without it.
TEST_F(Commit, ABulletinMadeMeanwhileIsReplacedAsAnOldOne) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "with the exchange" : "without it");
    noExchange = !exchange;
    fault = {};
    SetFaultHook(Inject);
    ReplacementResult begun = BeginReplacement("C:\\DISPLAY\\BULL0.ANS");
    ASSERT_EQ(FailureNumber::None, begun.failure);
    WriteReplacement(begun.slot, "new", 3);
    WriteFile(temp_ / "DISPLAY/BULL0.ANS", "made meanwhile");
    EXPECT_EQ(FailureNumber::None, CommitReplacements({begun.slot}));
    EXPECT_EQ("new", ReadFile(temp_ / "DISPLAY/BULL0.ANS"));
    EXPECT_EQ((std::vector<std::string>{"DISPLAY/", "DISPLAY/BULL0.ANS"}),
              ListTree(temp_.path()));
    fs::remove(temp_ / "DISPLAY/BULL0.ANS");
  }
}

// A run holds the lock of DISPLAY: another waits, then gives up with
// DisplayLocked and makes nothing.
TEST_F(Commit, ALockHeldElsewhereIsWaitedForThenGivenUp) {
  int fd =
      open((temp_ / "DISPLAY").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  pid_t holder = fork();
  ASSERT_NE(-1, holder);
  if (holder == 0) {
    int own = open((temp_ / "DISPLAY").c_str(), O_RDONLY | O_DIRECTORY);
    flock(own, LOCK_EX);
    pause();
    _exit(0);
  }
  while (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    usleep(1000);
  }
  SetLockWait(1);
  auto start = std::chrono::steady_clock::now();
  ReplacementResult begun = BeginReplacement("C:\\DISPLAY\\BULL0.ANS");
  EXPECT_EQ(Number(FailureNumber::DisplayLocked), Number(begun.failure));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  SetLockWait(0);
  EXPECT_EQ(Number(FailureNumber::DisplayLocked),
            Number(BeginReplacement("C:\\DISPLAY\\BULL0.ANS").failure));
  EXPECT_EQ(std::vector<std::string>{"DISPLAY/"}, ListTree(temp_.path()));
  // The kernel lets go of a killed run's lock.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  begun = BeginReplacement("C:\\DISPLAY\\BULL0.ANS");
  EXPECT_EQ(FailureNumber::None, begun.failure);
  AbandonReplacement(begun.slot);
  SetLockWait(60);
  close(fd);
}

// Under the lock, the work files of runs that are gone go; those of a run
// still there, the old bulletin kept after a failure and others' files stay.
TEST_F(Commit, LeftoversOfRunsThatAreGoneAreRemoved) {
  pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(getppid());
  const std::vector<std::string> removed = {
      ".irtall-" + dead + "-AbC123.tmp", ".irtall-" + dead + "-BULL0.ANS.bak",
      ".irtall-BULL0.ANS-" + dead + "-0.tmp",
      ".irtall-BULL0.ASC-" + dead + "-17.tmp"};
  const std::vector<std::string> kept = {
      ".irtall-" + alive + "-AbC123.tmp", ".irtall-old-" + dead + "-BULL0.ANS",
      ".irtall-x.tmp", "BULL0.TMP", ".irtall-" + dead + "-.txt"};
  for (const auto& names : {removed, kept})
    for (const std::string& name : names)
      WriteFile(temp_ / ("DISPLAY/" + name), "x");
  ReplacementResult begun = BeginReplacement("C:\\DISPLAY\\BULL0.ANS");
  ASSERT_EQ(FailureNumber::None, begun.failure);
  AbandonReplacement(begun.slot);
  std::vector<std::string> expected = {"DISPLAY/"};
  for (const std::string& name : kept)
    expected.push_back("DISPLAY/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, ListTree(temp_.path()));
}

}  // namespace
}  // namespace irtall::host
