// SPDX-License-Identifier: MIT
// What the fuzz targets share: checks that end the run with a readable
// message, a scratch folder of their own, and resetting the file services
// between inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "folder_view.h"
#include "host/failure_number.h"

namespace irtall::fuzz {

using host::FailureNumber;

// Prints `what` and `detail` and aborts, which libFuzzer records as a crash
// with the input that caused it.
[[noreturn]] void Fail(std::string_view what, std::string_view detail = {});

#define IRTALL_FUZZ_CHECK(condition, detail)      \
  do {                                            \
    if (!(condition))                             \
      ::irtall::fuzz::Fail(#condition, (detail)); \
  } while (false)

// `bytes` with everything outside printable ASCII as \xNN.
std::string Printable(std::string_view bytes);

// Every failure a run can raise has a message of its own.
void CheckKnownFailure(FailureNumber number, std::string_view context);

// A folder of this process's own, on /dev/shm when there is one; removed
// when the process ends normally.
const std::string& ScratchFolder();

void WriteBytes(const std::string& path, std::string_view bytes);
// Removes everything inside `folder`, keeping the folder.
void EmptyFolder(const std::string& folder);
// Reading files and listing folders, as the tests do.
using testing_util::ListTree;
using testing_util::ReadFile;

// Gives up every open file and makes `folder` drive C:'s current folder, as
// a fresh run starts.
void ResetFileServices(const std::string& folder);

}  // namespace irtall::fuzz
