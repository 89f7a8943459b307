// SPDX-License-Identifier: MIT
// A tiny board in a temporary folder, and runs of the built irtall on it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "test_util.h"

namespace irtall::testing_util {

// An entry line of a file list: the name in columns 1-12, the size right-
// aligned in columns 14-21, then a description.
std::string EntryLine(std::string_view name, long long size,
                      std::string_view description = "A file");

class Board {
 public:
  Board();
  const std::string& path() const { return folder_.path(); }
  std::string operator/(std::string_view relative) const {
    return folder_ / relative;
  }
  // AREAS/FAREA1.BBS with exactly `bytes`.
  void SetAreaList(std::string_view bytes);
  // A file list at `relative` (host path below the board).
  void SetFileList(std::string_view relative, std::string_view bytes);
  std::string ColourBulletin(std::string_view number = "0") const;
  std::string PlainBulletin(std::string_view number = "0") const;
  // Bulletin 0 as a run before left it: kOldColour and kOldPlain.
  void WriteOldBulletins() const;
  // Runs irtall in the board with a fixed clock.
  RunResult Run(std::vector<std::string> arguments = {},
                std::map<std::string, std::string> environment = {}) const;

 private:
  ScopedTempDir folder_;
};

// The bytes of the bulletins that WriteOldBulletins writes.
inline constexpr std::string_view kOldColour = "old colour bulletin\r\n";
inline constexpr std::string_view kOldPlain = "old plain bulletin\r\n";

// The bytes the banner puts on a redirected standard output.
extern const std::string kBannerOutput;
// The progress text's blanking part.
extern const std::string kBlanking;
extern const std::string kTotalsNotice;

}  // namespace irtall::testing_util
