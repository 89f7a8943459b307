// SPDX-License-Identifier: MIT
// A file area's folder as the name lookups see it, for comparing its file
// list with the files there: its entries under their DOS names, the entry a
// DOS name finds, and a file's size and date.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace irtall::host {

enum class SurveyedKind : unsigned char { Unknown, File, Folder, Other };

struct SurveyedEntry {
  std::string dosName;
  std::string hostName;
  // What the listing says; Unknown for a link, which Facts follows.
  SurveyedKind kind = SurveyedKind::Unknown;
  // The host name that takes this entry's DOS name, so that no DOS name
  // finds this one; empty for the entry that has it.
  std::string shadowedBy;
};

// A file's size and when it was last written, a link followed.
struct FileFacts {
  bool found = false;    // false: a link to nothing
  bool regular = false;  // a regular file
  std::int64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970-01-01 UTC
};

// The local date of `seconds` since 1970-01-01 UTC.
struct LocalDate {
  int year = 1980, month = 1, day = 1;
};
LocalDate LocalDateOf(std::int64_t seconds);

class FolderSurvey {
 public:
  FolderSurvey();
  FolderSurvey(FolderSurvey&&) noexcept;
  FolderSurvey& operator=(FolderSurvey&&) noexcept;
  ~FolderSurvey();

  std::string folder;    // host path
  std::string listHost;  // the host name of the list, empty when none
  // Every entry with a DOS name, in DOS name order; an entry that loses its
  // DOS name to another follows it.
  std::vector<SurveyedEntry> entries;

  // The entry the fitted DOS name `component` finds, as a lookup finds it:
  // its DOS name as it stands, else, for a name of the form PREFIX~N, the
  // host name DOSBox gives that short name.
  std::optional<std::size_t> Find(std::string_view component);
  // One fstatat of the entry; a link to nothing is not `found`.
  Result<FileFacts> Facts(std::size_t index) const;
  // The short name DOSBox gives the entry; empty when it needs none.
  std::string ShortName(std::size_t index);

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  friend Result<FolderSurvey> SurveyFolder(std::string_view resolvedName);
};

// The folder that holds the resolved name `resolvedName` (a file list,
// "C:\FILES\UTIL\FILES.BBS"), listed through the lookups' cache, so that a
// folder the lookups listed is not listed again; the failure when it cannot
// be found or listed.
Result<FolderSurvey> SurveyFolder(std::string_view resolvedName);

// The lookups' listing of the host folder `folder` goes, unless the folder
// holds area folders: a survey has what it needs, and a board of big
// folders is held one at a time.
void ForgetListing(const std::string& folder);

}  // namespace irtall::host
