// SPDX-License-Identifier: MIT
// A temporary folder as drive C: and current directory, with files of exact
// bytes to open as input.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "host/drive_map.h"
#include "support/files.h"
#include "support/text_input.h"
#include "test_util.h"

namespace irtall::testing_util {

class InputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(host::InitialiseDrives(
        {.drives = {}, .workingFolder = folder_.path()}));
  }
  void TearDown() override { support::AbandonAllFiles(); }

  // Writes `bytes` as IN.TXT and opens it as `fileNumber`.
  void OpenBytes(std::string_view bytes, int fileNumber = 3) {
    WriteFile(folder_ / "IN.TXT", bytes);
    support::OpenForInput("IN.TXT", fileNumber);
  }

  ScopedTempDir folder_;
};

}  // namespace irtall::testing_util
