// SPDX-License-Identifier: MIT
// Boards for the micro-benchmarks: a temporary folder made drive C:, and file
// lists and area lists in the usual layout, the same bytes every run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace irtall::bench {

// A fresh folder under the system's temporary folder, removed when the
// object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes `bytes` to `path`, making the folders on the way.
void WriteBytes(const std::string& path, std::string_view bytes);

// Makes `folder` drive C: and the current directory, with every cache of
// the host lookup emptied.
void UseAsDriveC(const std::string& folder);

// A file list of `entries` entry lines of 60 to 80 bytes with CR LF (name
// padded to 12, size right-aligned in columns 14 to 21, date, description)
// and about one continuation line in five. `totalBytes` gets the sizes' sum.
std::string FileListBytes(int entries, std::uint32_t seed,
                          std::int64_t* totalBytes = nullptr);

// An area list of `areas` records naming FILES\AR<number>\.
std::string AreaListBytes(int areas);

// The host folder of area `number` below FILES/: "Ar00042", "AR00043" or
// "ar00044"; its list is FILES.BBS, files.bbs, Files.bbs or Files.BBS.
std::string AreaFolder(int number);
std::string ListName(int number);
// The DOS directory of area `number`: "FILES\AR00042\".
std::string AreaDirectory(int number);

}  // namespace irtall::bench
