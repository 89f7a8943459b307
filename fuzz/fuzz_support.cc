#include "fuzz_support.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/file_system.h"
#include "support/failure.h"
#include "support/files.h"

namespace irtall::fuzz {

namespace fs = std::filesystem;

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
  if (number == FailureNumber::UnprintableError ||
      support::FailureMessage(number) == "Unprintable error")
    Fail("a failure without a message of its own was raised",
         "failure " + std::to_string(static_cast<int>(number)) + " in " +
             std::string(context));
}

namespace {

std::string MakeScratchFolder() {
  std::error_code ignored;
  std::string base = fs::is_directory("/dev/shm", ignored)
                         ? "/dev/shm"
                         : fs::temp_directory_path().string();
  std::string pattern = base + "/irtall-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    Fail("cannot make a scratch folder", pattern);
  return pattern;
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
  out.close();
  if (!out)
    Fail("cannot write a scratch file", path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void EmptyFolder(const std::string& folder) {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored))
    fs::remove_all(entry.path(), ignored);
}

std::vector<std::string> Tree(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string name = fs::relative(it->path(), folder).string();
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      name += '/';
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void ResetFileServices(const std::string& folder) {
  support::AbandonAllFiles();
  if (std::optional<std::string> problem =
          host::InitialiseDrives({.drives = {}, .workingFolder = folder}))
    Fail("cannot set up drive C:", *problem);
}

}  // namespace irtall::fuzz
