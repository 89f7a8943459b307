// SPDX-License-Identifier: MIT
// What is on disk, read without a test framework: shared by the tests and
// the fuzz targets.
#pragma once

#include <string>
#include <vector>

namespace irtall::testing_util {

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Every entry below `folder`, relative, sorted; folders end with '/'.
std::vector<std::string> ListTree(const std::string& folder);
// The same, each file followed by "=" and its contents.
std::vector<std::string> TreeWithContents(const std::string& folder);

}  // namespace irtall::testing_util
