// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/drive_map.h"
#include "support/failure.h"
#include "support/files.h"

namespace irtall::fuzz {

namespace fs = std::filesystem;

// Gives fuzz targets their way to stop on a failed check and a clean place on disk to work in.
// ScratchFolder makes the folder on its first call, after clearing folders left by processes that
// are gone, and hands back the same path from then on. WriteBytes and EmptyFolder fill and clear
// what lies under it, and ResetFileServices points drive C: at a folder before an input is run.
// Setup errors that would spoil a run end in Fail, while errors in cleaning up are ignored.
void Fail(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "\nirtall fuzz check failed: %.*s\n  %.*s\n",
               static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::fflush(stderr);
  std::abort();
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    auto code = static_cast<unsigned char>(byte);
    // The backslash is escaped too, as \x5C, so a literal "\x41" in the input can't be mistaken
    // for an escaped byte.
    if (code >= 0x20 && code < 0x7f && code != '\\') {
      out += byte;
    } else {
      char cell[5];
      std::snprintf(cell, sizeof cell, "\\x%02X", code);
      out += cell;
    }
  }
  return out;
}

void CheckKnownFailure(FailureNumber number, std::string_view context) {
  // The second test catches other numbers whose lookup yields that same catch-all text.
  if (number == FailureNumber::UnprintableError ||
      support::FailureMessage(number) == "Unprintable error")
    Fail("a failure without a message of its own was raised",
         "failure " + std::to_string(static_cast<int>(number)) + " in " +
             std::string(context));
}

namespace {

constexpr std::string_view kScratchPrefix = "irtall-fuzz-";

// A target that aborts leaves its folder behind; the next one to start
// removes the folders of processes that have gone.
void RemoveOrphans(const std::string& base) {
  std::error_code ignored;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(base, ignored)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with(kScratchPrefix))
      continue;
    // A name without digits after the prefix gives 0, which the next test skips; kill with pid 0
    // would address our own process group.
    long pid = std::strtol(name.c_str() + kScratchPrefix.size(), nullptr, 10);
    // Signal 0 only probes. EPERM means the process exists under another user, so only ESRCH
    // allows removal.
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      fs::remove_all(entry.path(), ignored);
  }
}

std::string MakeScratchFolder() {
  std::error_code ignored;
  std::string base = fs::is_directory("/dev/shm", ignored)
                         ? "/dev/shm"
                         : fs::temp_directory_path().string();
  RemoveOrphans(base);
  std::string folder =
      base + "/" + std::string(kScratchPrefix) + std::to_string(getpid());
  // A reused pid can leave a folder of this name, which RemoveOrphans keeps because the pid is
  // alive; create_directory would then return false.
  fs::remove_all(folder, ignored);
  if (!fs::create_directory(folder, ignored))
    Fail("cannot make a scratch folder", folder);
  return folder;
}

std::string scratch;

void RemoveScratch() {
  std::error_code ignored;
  if (!scratch.empty())
    fs::remove_all(scratch, ignored);
}

}  // namespace

const std::string& ScratchFolder() {
  if (scratch.empty()) {
    scratch = MakeScratchFolder();
    std::atexit(RemoveScratch);
  }
  return scratch;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the test below.
  out.close();
  if (!out)
    Fail("cannot write a scratch file", path);
}

void EmptyFolder(const std::string& folder) {
  std::error_code ignored;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(folder, ignored))
    fs::remove_all(entry.path(), ignored);
}

void ResetFileServices(const std::string& folder) {
  support::AbandonAllFiles();
  if (std::optional<std::string> problem =
          host::InitialiseDrives({.drives = {}, .workingFolder = folder}))
    Fail("cannot set up drive C:", *problem);
}

}  // namespace irtall::fuzz
