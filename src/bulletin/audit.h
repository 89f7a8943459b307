// SPDX-License-Identifier: MIT
// The audit of a file area: the entries of its FILES.BBS against the files
// in its folder, matched as the board matches names, findings as data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/folder_survey.h"

namespace irtall::bulletin {

enum class FindingKind { Missing, Unlisted, SizeDiffers, ListedTwice };

struct AuditFinding {
  FindingKind kind = FindingKind::Missing;
  // The DOS name: an entry's as the list has it (code page 437), an
  // unlisted file's as the board sees it.
  std::string name;
  // The file's host path, or for a missing one where it was looked for.
  std::string path;
  std::uint64_t line = 0;       // the entry's line; 0 for an unlisted file
  std::uint64_t firstLine = 0;  // listed twice: the line that names it first
  std::int64_t listed = 0;      // the entry's size
  std::int64_t onDisk = 0;      // the file's size
  // Missing: why no file is found; unlisted: why no entry could name it.
  std::string reason;
  // With the hints: the line to add (unlisted) or to put in the entry's
  // place (size differs), in the list's own columns, code page 437.
  std::string hint;
};

struct AreaAudit {
  std::string listPath;  // host paths
  std::string folderPath;
  std::int64_t entries = 0;
  std::int64_t filesOnDisk = 0;  // regular files with a DOS name, not the list
  std::int64_t missing = 0;
  std::int64_t unlisted = 0;
  std::int64_t sizeDiffers = 0;
  std::int64_t listedTwice = 0;
  // The entries' findings in line order, then the unlisted files.
  std::vector<AuditFinding> findings;
  // False for a folder that `claim` left to another area.
  bool audited = true;
};

struct AuditOptions {
  bool hints = false;
  // The board runs under DOSBox: a long host name is known by DOSBox's
  // short name, and a name with no 8.3 form of its own has one too.
  bool dosbox = false;
};

// Runs work(begin, end) over the parts of [0, count) and returns once all
// are done, raising the first failure in index order; the parts may run on
// other threads at once, each touching only its own indexes.
using ChunkRunner = std::function<void(
    std::size_t count,
    const std::function<void(std::size_t begin, std::size_t end)>& work)>;

// Compares `directory` + "FILES.BBS", which exists, with the files of the
// folder that holds it, when `claim` (if given) takes the folder's host
// path. The files' sizes are asked through `runner` (none: one after the
// other here). Raises the failures of reading the list, of finding and
// listing the folder, and of asking a file's size.
AreaAudit AuditArea(
    std::string_view directory, const AuditOptions& options,
    const std::function<bool(const std::string&)>& claim = nullptr,
    const ChunkRunner& runner = nullptr);

// The list's own columns, taken from some of its entry lines: where an
// entry's date stands and with which separator, and where its description
// begins; the sample board's layout when the lines show none.
struct ListLayout {
  std::size_t dateColumn = 24;  // 0: the entries carry no date
  char separator = '-';
  std::size_t descriptionColumn = 34;
};
ListLayout LayoutOf(const std::vector<std::string>& entryLines);
// An entry line for `name` of `size` bytes dated month-day-year, in
// `layout`, with no description.
std::string EntryLineFor(const ListLayout& layout, std::string_view name,
                         std::int64_t size, const host::LocalDate& date);
// `line` with `size` in columns 14-21 in place of what stood there.
std::string WithSize(std::string_view line, std::int64_t size);

}  // namespace irtall::bulletin
