// SPDX-License-Identifier: MIT
// The commit of a bulletin pair with its system calls failing one at a time,
// at every step of the protocol, on file systems with and without the
// exchange of two names and with and without nameless temporary files: the
// pair is both new or both old, or, where the undo failed too, the old
// bulletin is kept and the next run puts it back; after the next run
// nothing else is left.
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

#include "host/bulletin_replacement.h"
#include "host/display_lock.h"
#include "host/drive_map.h"
#include "host/fault_seam.h"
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

// The notes the replacement has to say, one a line.
std::string TakenNotes() {
  std::string said;
  for (const ReplacementNote& note : TakeReplacementNotes())
    said += note.text + "\n";
  return said;
}

int Number(FailureNumber failure) {
  return static_cast<int>(failure);
}

struct CommitCase {
  const char* what;
  Fault fault;
  bool failed;            // the commit reports a failure
  bool keptColour;        // the undo fails: the colour bulletin stays new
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
    {"removing the old versions", {"unlinkat", 1, true}, false, false},
    {"writing the record", {"fsync", 3}, true, false},
};

const CommitCase kBackupCases[] = {
    {"backing up the colour bulletin", {"linkat", 1}, true, false},
    {"a link refused: a copy", {"linkat", 1, true, EPERM}, false, false},
    {"copying it", {"write", 1, true}, true, false, false, true},
    {"the undo, and the copy that keeps the old one",
     {"renameat", 4, true},
     true,
     true,
     false,
     true},
    {"renaming over the colour bulletin", {"renameat", 1}, true, false},
    {"renaming over the plain bulletin", {"renameat", 2}, true, false},
    {"the rename and its undo", {"renameat", 2, true}, true, true},
    {"creating the plain bulletin", {"renameat", 2}, true, false, true},
    {"removing the backups", {"unlinkat", 1, true}, false, false},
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
    FailureNumber failure = CommitReplacements(pair).failure;
    SetFaultHook(nullptr);
    noLinks = false;
    return failure;
  }

  std::string Content(const std::string& name) {
    return testing_util::PathExists(temp_ / ("DISPLAY/" + name))
               ? ReadFile(temp_ / ("DISPLAY/" + name))
               : "(none)";
  }

  // The work files in DISPLAY that hold `bytes`.
  std::vector<std::string> Holding(const std::string& bytes) {
    std::vector<std::string> found;
    for (const std::string& entry : ListTree(temp_.path()))
      if (entry.find(".irtall-") != std::string::npos &&
          ReadFile(temp_ / entry) == bytes)
        found.push_back(entry);
    return found;
  }

  // What the next run does first: takes the lock, and gives it up.
  void NextRun() {
    ReplacementResult begun = BeginReplacement("C:\\DISPLAY\\BULL0.ANS");
    ASSERT_EQ(FailureNumber::None, begun.failure);
    AbandonReplacement(begun.slot);
    TakeReplacementNotes();
  }

  void Check(const CommitCase& c) {
    SCOPED_TRACE(c.what);
    FailureNumber failure = CommitPair(c);
    std::vector<ReplacementNote> notes = TakeReplacementNotes();
    const std::string oldPlain = c.newPlain ? "(none)" : "old plain";
    if (!c.failed) {
      EXPECT_EQ(FailureNumber::None, failure);
      EXPECT_EQ("new", Content("BULL0.ANS"));
      EXPECT_EQ("new", Content("BULL0.ASC"));
    } else {
      EXPECT_NE(FailureNumber::None, failure);
      EXPECT_EQ(oldPlain, Content("BULL0.ASC"));
      if (c.keptColour) {
        // The old one stays where the message says, for the next run.
        EXPECT_EQ("new", Content("BULL0.ANS"));
        std::vector<std::string> kept = Holding("old colour");
        ASSERT_EQ(1u, kept.size());
        bool said = false;
        for (const ReplacementNote& note : notes)
          said |= note.text.find("kept as " + (temp_ / kept.front())) !=
                  std::string::npos;
        EXPECT_TRUE(said) << kept.front();
      } else {
        EXPECT_EQ("old colour", Content("BULL0.ANS"));
      }
    }
    if (std::string(c.fault.call) == "unlinkat") {
      // The old versions stay when they cannot be removed, and are said.
      EXPECT_EQ(1u, Holding("old colour").size());
      EXPECT_EQ(1u, Holding("old plain").size());
    }
    // The next run finds the pair whole, or makes it so, and leaves nothing
    // else.
    NextRun();
    std::vector<std::string> expected = {"DISPLAY/", "DISPLAY/BULL0.ANS"};
    if (!c.failed || !c.newPlain)
      expected.push_back("DISPLAY/BULL0.ASC");
    EXPECT_EQ(expected, ListTree(temp_.path()));
    EXPECT_EQ(c.failed ? "old colour" : "new", Content("BULL0.ANS"));
    EXPECT_EQ(c.failed ? oldPlain : "new", Content("BULL0.ASC"));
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
    EXPECT_EQ(FailureNumber::None, CommitReplacements({begun.slot}).failure);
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

// Under the lock no other run can be writing DISPLAY: the work files of
// earlier runs go whatever their pids say, a live process's too (a pid
// reused, or one of another pid namespace, kept them for ever); the old
// bulletin kept after a failure stays and is named; others' files stay.
TEST_F(Commit, LeftoversAreToldByTheLockNotByThePid) {
  pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(getppid());
  const std::vector<std::string> removed = {
      ".irtall-" + dead + "-AbC123.tmp",
      ".irtall-" + dead + "-BULL0.ANS.bak",
      ".irtall-" + alive + "-AbC123.tmp",
      ".irtall-1-BULL0.ASC.bak",
      ".irtall-BULL0.ANS-" + dead + "-0.tmp",
      ".irtall-BULL0.ASC-" + alive + "-17.tmp"};
  const std::vector<std::string> kept = {".irtall-old-" + dead + "-BULL0.ANS",
                                         ".irtall-x.tmp", "BULL0.TMP",
                                         ".irtall-" + dead + "-.txt"};
  for (const auto& names : {removed, kept})
    for (const std::string& name : names)
      WriteFile(temp_ / ("DISPLAY/" + name), "x");
  for (int run = 0; run < 2; ++run) {
    ReplacementResult begun = BeginReplacement("C:\\DISPLAY\\BULL0.ANS");
    ASSERT_EQ(FailureNumber::None, begun.failure);
    AbandonReplacement(begun.slot);
    std::string said = TakenNotes();
    // Every run names the kept one, until the sysop removes it.
    EXPECT_NE(std::string::npos,
              said.find(temp_ / ("DISPLAY/" + kept.front()) + " keeps an old "
                                                              "bulletin"))
        << said;
  }
  std::vector<std::string> expected = {"DISPLAY/"};
  for (const std::string& name : kept)
    expected.push_back("DISPLAY/" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, ListTree(temp_.path()));
}

// The commit's calls from the first on, counted; the `killAt`th ends the
// process there, as SIGKILL would.
int callsMade = 0;
int killAt = 0;

int KillAtCall(const char* call) {
  if (int error = Inject(call); error != 0)
    return error;
  if (++callsMade == killAt)
    _exit(137);
  return 0;
}

// Begins a new pair of bulletin `number` with the given bytes.
std::vector<int> BeginPair(const std::string& number, const char* bytes) {
  std::vector<int> pair;
  for (const char* kind : {".ANS", ".ASC"}) {
    ReplacementResult begun =
        BeginReplacement("C:\\DISPLAY\\BULL" + number + kind);
    EXPECT_EQ(FailureNumber::None, begun.failure);
    WriteReplacement(begun.slot, bytes, std::strlen(bytes));
    pair.push_back(begun.slot);
  }
  return pair;
}

// A run killed at every call of its commit, with the exchange and without
// it, and then a run that fails (it takes the lock, then gives up) or one
// that writes another bulletin: the pair at rest is whole after each, and
// the next run leaves nothing else. A failing run used to remove the only
// copy of an old bulletin as a leftover.
TEST_F(Commit, AKilledCommitIsMadeWholeByTheNextRunWhateverItDoes) {
  for (bool exchange : {true, false}) {
    noExchange = !exchange;
    for (bool otherBulletin : {false, true}) {
      for (killAt = 1;; ++killAt) {
        SCOPED_TRACE(
            std::string(exchange ? "exchange" : "backups") +
            (otherBulletin ? ", then bulletin 1" : ", then a failure") +
            ", killed at call " + std::to_string(killAt));
        WriteFile(temp_ / "DISPLAY/BULL0.ANS", "old colour");
        WriteFile(temp_ / "DISPLAY/BULL0.ASC", "old plain");
        pid_t child = fork();
        ASSERT_NE(-1, child);
        if (child == 0) {
          fault = {};
          SetFaultHook(Inject);
          std::vector<int> pair = BeginPair("0", "new");
          callsMade = 0;
          SetFaultHook(KillAtCall);
          _exit(CommitReplacements(pair).failure == FailureNumber::None ? 0
                                                                        : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        const bool killed = WEXITSTATUS(status) == 137;
        ASSERT_TRUE(killed || WEXITSTATUS(status) == 0);
        fault = {};
        SetFaultHook(Inject);
        if (otherBulletin) {
          EXPECT_EQ(FailureNumber::None,
                    CommitReplacements(BeginPair("1", "one")).failure);
        } else {
          NextRun();
        }
        SetFaultHook(nullptr);
        TakeReplacementNotes();
        const std::string colour = Content("BULL0.ANS");
        const std::string plain = Content("BULL0.ASC");
        EXPECT_TRUE((colour == "old colour" && plain == "old plain") ||
                    (colour == "new" && plain == "new"))
            << colour << " / " << plain;
        std::vector<std::string> expected = {"DISPLAY/", "DISPLAY/BULL0.ANS",
                                             "DISPLAY/BULL0.ASC"};
        if (otherBulletin)
          expected.insert(expected.end(),
                          {"DISPLAY/BULL1.ANS", "DISPLAY/BULL1.ASC"});
        EXPECT_EQ(expected, ListTree(temp_.path()));
        for (const std::string& entry : ListTree(temp_.path()))
          if (entry != "DISPLAY/")
            fs::remove(temp_ / entry);
        if (!killed)
          break;
      }
      EXPECT_GT(killAt, 8);
    }
  }
}

// Where neither pair can be made whole of what a killed commit left (the
// plain bulletin and its new version gone), the old colour bulletin is kept
// under a name no run removes, and every run says which is which until a
// run writes both.
TEST_F(Commit, WhereNeitherPairCanBeMadeEveryRunSaysWhichIsWhich) {
  WriteFile(temp_ / "DISPLAY/BULL0.ANS", "old colour");
  WriteFile(temp_ / "DISPLAY/BULL0.ASC", "old plain");
  pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    std::vector<int> pair = BeginPair("0", "new");
    callsMade = 0;
    // Killed right after the colour bulletin's exchange.
    SetFaultHook([](const char* call) {
      if (std::strcmp(call, "renameat2") == 0 && ++callsMade == 2)
        _exit(137);
      return 0;
    });
    CommitReplacements(pair);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(137, WEXITSTATUS(status));
  ASSERT_EQ("new", Content("BULL0.ANS"));
  for (const std::string& entry : ListTree(temp_.path()))
    if (entry.ends_with(".tmp") && ReadFile(temp_ / entry) == "new")
      fs::remove(temp_ / entry);
  fs::remove(temp_ / "DISPLAY/BULL0.ASC");
  for (int run = 0; run < 2; ++run) {
    ReplacementResult begun = BeginReplacement("C:\\DISPLAY\\BULL1.ANS");
    ASSERT_EQ(FailureNumber::None, begun.failure);
    AbandonReplacement(begun.slot);
    std::string said = TakenNotes();
    EXPECT_NE(std::string::npos,
              said.find("BULL0.ANS is the new one, BULL0.ASC is missing"))
        << said;
    EXPECT_NE(std::string::npos, said.find("keeps an old bulletin")) << said;
    std::vector<std::string> kept = Holding("old colour");
    ASSERT_EQ(1u, kept.size());
    EXPECT_NE(std::string::npos, kept.front().find(".irtall-old-"));
  }
  // A run that writes both ends it; the kept one stays for the sysop.
  EXPECT_EQ(FailureNumber::None,
            CommitReplacements(BeginPair("0", "newer")).failure);
  TakeReplacementNotes();
  ReplacementResult begun = BeginReplacement("C:\\DISPLAY\\BULL1.ANS");
  AbandonReplacement(begun.slot);
  std::string said = TakenNotes();
  EXPECT_EQ(std::string::npos, said.find("which")) << said;
  EXPECT_EQ(std::string::npos, said.find("is missing")) << said;
  EXPECT_EQ(4u, ListTree(temp_.path()).size());
}

// The folder the lock holds is the one written: DISPLAY renamed and
// replaced during the run fails the commit, and neither folder changes
// (a run used to commit into the new folder, beside a second run that
// locked it, and leave a temporary file in the old one).
TEST_F(Commit, ADisplayRenamedDuringTheRunFailsTheCommitAndWritesNothing) {
  WriteFile(temp_ / "DISPLAY/BULL0.ANS", "old colour");
  WriteFile(temp_ / "DISPLAY/BULL0.ASC", "old plain");
  for (bool tmpfile : {true, false}) {
    SCOPED_TRACE(tmpfile ? "nameless temporary files" : "named ones");
    noTmpfile = !tmpfile;
    SetFaultHook(Inject);
    std::vector<int> pair = BeginPair("0", "new");
    fs::rename(temp_ / "DISPLAY", temp_ / "DISPLAY.old");
    fs::create_directory(temp_ / "DISPLAY");
    for (const char* name : {"BULL0.ANS", "BULL0.ASC"})
      fs::copy(temp_ / ("DISPLAY.old/" + std::string(name)),
               temp_ / ("DISPLAY/" + std::string(name)));
    EXPECT_NE(FailureNumber::None, CommitReplacements(pair).failure);
    std::string said;
    for (const ReplacementNote& note : TakeReplacementNotes())
      said += note.text;
    EXPECT_NE(std::string::npos,
              said.find("is no longer the folder this run locked"))
        << said;
    EXPECT_EQ(
        (std::vector<std::string>{"DISPLAY.old/", "DISPLAY.old/BULL0.ANS",
                                  "DISPLAY.old/BULL0.ASC", "DISPLAY/",
                                  "DISPLAY/BULL0.ANS", "DISPLAY/BULL0.ASC"}),
        ListTree(temp_.path()));
    EXPECT_EQ("old colour", Content("BULL0.ANS"));
    EXPECT_EQ("old plain", Content("BULL0.ASC"));
    fs::remove_all(temp_ / "DISPLAY.old");
  }
}

}  // namespace
}  // namespace irtall::host
