// SPDX-License-Identifier: MIT
#include "folder_view.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace irtall::testing_util {

namespace fs = std::filesystem;

// Turns what is on disk into plain strings that a test can compare in one step. The walk yields
// sorted relative names, and the variant with contents reads each entry that lacks the folder
// slash.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> ListTree(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    std::string name = fs::relative(it->path(), folder).string();
    // is_directory follows links, so a link to a folder is left without the slash; the walk does
    // not descend into it either.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      name += '/';
    entries.push_back(name);
  }
  // The iterator gives no fixed order, so without sorting equal trees could compare as different.
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<std::string> TreeWithContents(const std::string& folder) {
  std::vector<std::string> tree = ListTree(folder);
  for (std::string& entry : tree)
    if (!entry.ends_with("/"))
      entry += "=" + ReadFile(folder + "/" + entry);
  return tree;
}

}  // namespace irtall::testing_util
