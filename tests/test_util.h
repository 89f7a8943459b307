// SPDX-License-Identifier: MIT
// Shared helpers of the tests: checking a raised failure, temporary folders,
// files with exact bytes, the width of the scans, and running the built
// irtall.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "folder_view.h"
#include "support/failure.h"

namespace irtall::testing_util {

using support::FailureNumber;

// Runs `action` and expects it to raise `expected`.
void ExpectFailure(FailureNumber expected, const std::function<void()>& action);
// Runs `action` and gives the failure it raised, None when it raised nothing.
FailureNumber FailureOf(const std::function<void()>& action);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const std::string& path() const { return path_; }
  // `relative` below the folder.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes `bytes` to `path`, making the folders on the way.
void WriteFile(const std::string& path, std::string_view bytes);
bool PathExists(const std::string& path);
// ReadFile and ListTree come with folder_view.h.

// The widths of scan this processor can run: the plain one, and the AVX2
// one where it has AVX2.
std::vector<bool> ScanWidths();
// Sets the scans to the wide or the plain kind while it lives; the trace of
// a failure says which.
class ScopedScanWidth {
 public:
  explicit ScopedScanWidth(bool wide);
  ~ScopedScanWidth();
  ScopedScanWidth(const ScopedScanWidth&) = delete;
  ScopedScanWidth& operator=(const ScopedScanWidth&) = delete;

 private:
  bool before_;
  ::testing::ScopedTrace trace_;
};

// Compares two byte strings; on a mismatch the message names the first
// differing offset and shows the bytes around it in hex.
::testing::AssertionResult SameBytes(std::string_view expected,
                                     std::string_view actual);

// One run of the built irtall.
struct RunResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output
  std::string errors;  // standard error
};
struct RunOptions {
  std::vector<std::string> arguments;
  std::string directory;                           // working folder
  std::map<std::string, std::string> environment;  // added to a clean one
  // A limit on the run's address space in bytes (prlimit --as); 0: none.
  std::uint64_t addressSpace = 0;
};
RunResult RunIrtall(const RunOptions& options);

}  // namespace irtall::testing_util
