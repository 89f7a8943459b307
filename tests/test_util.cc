// SPDX-License-Identifier: MIT
#include "test_util.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/child_run.h"
#include "support/wide_scans.h"

namespace irtall::testing_util {

namespace fs = std::filesystem;

// Gives the tests their common tools: catching a raised failure as a number, temporary folders and
// files, switching the scans, comparing bytes and running the program. What a helper changes is
// undone by a destructor, so a test that stops early still leaves the scan width and the disk as
// they were. Trouble inside a helper is mostly recorded as a test failure that does not stop the
// test, so the caller goes on with what it gets.
void ExpectFailure(FailureNumber expected,
                   const std::function<void()>& action) {
  EXPECT_EQ(static_cast<int>(expected), static_cast<int>(FailureOf(action)));
}

// Catches RaisedFailure alone; any other exception passes through to the test framework and fails
// the test there.
FailureNumber FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const support::RaisedFailure& failure) {
    return failure.number();
  }
  return FailureNumber::None;
}

ScopedTempDir::ScopedTempDir() {
  // mkdtemp writes the name it chose over the six X characters, so it needs a string it can
  // change.
  std::string pattern =
      (fs::temp_directory_path() / "irtall-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    ADD_FAILURE() << "mkdtemp failed";
  // Follows links in the temporary folder's own path, so that it compares equal to paths resolved
  // elsewhere.
  path_ = fs::canonical(pattern).string();
}

ScopedTempDir::~ScopedTempDir() {
  // Every call here takes an error code, because an exception leaving a destructor would end the
  // process. Links are passed over when modes change, as the change would hit their targets,
  // perhaps outside this folder.
  std::error_code ignored;
  // A test may leave read-only folders behind; give write back first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
  fs::remove_all(path_, ignored);
}

std::string ScopedTempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  fs::path target(path);
  if (target.has_parent_path())
    fs::create_directories(target.parent_path());
  // Binary mode keeps line ends as given, which tests of exact bytes rely on.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    ADD_FAILURE() << "cannot write " << path;
}

bool PathExists(const std::string& path) {
  std::error_code ignored;
  // Looks at the entry itself, so a link whose target is gone still counts as existing.
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::vector<bool> ScanWidths() {
  // Kept from the first call, since ScopedScanWidth changes the flag later. That first call must
  // therefore come while no such object holds the flag at false.
  static const bool processorHasWide = support::detail::wideScans;
  if (processorHasWide)
    return {false, true};
  return {false};
}

ScopedScanWidth::ScopedScanWidth(bool wide)
    : before_(support::detail::wideScans),
      trace_(__FILE__, __LINE__, wide ? "wide scans" : "plain scans") {
  support::detail::wideScans = wide;
}

ScopedScanWidth::~ScopedScanWidth() {
  // Puts back the value found, not a fixed one, so these objects can be nested.
  support::detail::wideScans = before_;
}

namespace {

std::string HexAround(std::string_view bytes, std::size_t offset) {
  std::ostringstream out;
  // Shows up to 16 bytes before the offset and 16 from it on, cut to the string: offset 3 of 5
  // bytes shows 0 to 4. If the offset is the string's end, no byte is bracketed.
  std::size_t from = offset >= 16 ? offset - 16 : 0;
  std::size_t to = std::min(bytes.size(), offset + 16);
  char cell[4];
  for (std::size_t i = from; i < to; ++i) {
    // Going through unsigned char keeps 0xCD at two digits; a negative char widened directly would
    // become FFFFFFCD and not fit the cell.
    std::snprintf(cell, sizeof cell, "%02X",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    out << (i == offset ? "[" : " ") << cell << (i == offset ? "]" : "");
  }
  return out.str();
}

}  // namespace

::testing::AssertionResult SameBytes(std::string_view expected,
                                     std::string_view actual) {
  std::size_t common = std::min(expected.size(), actual.size());
  std::size_t offset = 0;
  // Stops at the first difference or at the end of the shorter string: "AB" against "ABC" stops at
  // 2, and the unequal sizes then make it a failure.
  while (offset < common && expected[offset] == actual[offset])
    ++offset;
  if (offset == common && expected.size() == actual.size())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "first difference at offset " << offset << " (expected "
         << expected.size() << " bytes, got " << actual.size() << ")\n"
         << "  expected:" << HexAround(expected, offset) << "\n"
         << "  actual:  " << HexAround(actual, offset);
}

RunResult RunIrtall(const RunOptions& options) {
  ChildResult run = RunChild({.arguments = options.arguments,
                              .directory = options.directory,
                              .environment = options.environment,
                              .addressSpace = options.addressSpace});
  // A run that was stopped fails the test but is still returned, so its output can be looked at.
  EXPECT_FALSE(run.timedOut) << "the run was stopped at its deadline";
  return {.status = run.status,
          .output = std::move(run.output),
          .errors = std::move(run.errors)};
}

}  // namespace irtall::testing_util
