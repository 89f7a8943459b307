// SPDX-License-Identifier: MIT
// Reading the area configuration file record by record.
#pragma once

#include <string>

namespace irtall::bulletin {

inline constexpr int kAreaListFile = 3;
inline constexpr const char* kAreaListName = "AREAS\\FAREA1.BBS";

struct AreaRecord {
  std::string description;
  float numericField = 0;  // read, never used
  std::string directory;
};

// The record's description line, read raw from file 3.
void ReadDescription(AreaRecord& record);
// The record's two fields after its description: a number, then the
// directory.
void ReadAreaFields(AreaRecord& record);

}  // namespace irtall::bulletin
