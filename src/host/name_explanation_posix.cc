// SPDX-License-Identifier: MIT
// Where a DOS name led on the host, for the sysop: taken step by step with
// the same lookups a run makes, on the slow path only (an area without a row,
// a failure).
#include "host/name_explanation.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/drive_tree.h"

namespace irtall::host {

namespace {

// The rest of the name after `from`, as the name has it.
std::string RestOf(const DosPath& path, std::size_t from) {
  std::string rest;
  // With folders A and B and last C, `from` 1 gives "B/C"; `from` 2, past the folders, gives just
  // "C".
  for (std::size_t i = from; i < path.folders.size(); ++i)
    rest += (rest.empty() ? "" : "/") + path.folders[i];
  if (!path.last.empty())
    rest += (rest.empty() ? "" : "/") + path.last;
  return rest;
}

// A user id without a passwd entry still gets a text, such as "user 1000".
std::string UserName(uid_t user) {
  if (const passwd* entry = getpwuid(user);
      entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  return "user " + std::to_string(user);
}

}  // namespace

std::string OwnerNote(const std::string& path) {
  struct stat info;
  // stat follows links, so owner and mode are those of the file a link leads to.
  if (stat(path.c_str(), &info) != 0)
    return "";
  // A read-only file system is told as such, not by owners.
  if ((info.st_mode & 0222) != 0 &&
      (access(path.c_str(), W_OK) == 0 || errno == EROFS))
    return "";
  // Room enough: the mask leaves at most four octal digits, as in "0644" or "2755".
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o",
                static_cast<unsigned>(info.st_mode & 07777));
  return path + " belongs to " + UserName(info.st_uid) + ", mode " + mode +
         ", and irtall runs as " + UserName(geteuid());
}

// Walks down from the drive's root, `folder` being the host path found so far. Each early return
// joins to it what is left of the name, so `hostPath` covers the whole name even when the walk
// stops halfway.
NameExplanation ExplainName(std::string_view resolvedName) {
  NameExplanation explanation;
  std::optional<DosPath> path = ParseResolvedName(resolvedName);
  // The step is still NoName here, with all paths empty.
  if (!path)
    return explanation;
  char letter = static_cast<char>('A' + path->drive);
  const Drive& drive = Table().drives[path->drive];
  // Stays the drive for an unmapped or missing drive and for a bare root, where the loop never
  // runs.
  explanation.stepName = std::string(1, letter) + ":";
  if (!drive.mapped) {
    explanation.step = NameStep::DriveUnmapped;
    return explanation;
  }
  std::string folder = drive.root;
  explanation.stepPath = folder;
  if (!IsFolder(folder)) {
    explanation.step = NameStep::DriveMissing;
    std::string rest = RestOf(*path, 0);
    // A bare root has no rest to join.
    explanation.hostPath = rest.empty() ? folder : JoinPath(folder, rest);
    return explanation;
  }
  std::vector<std::string> steps = path->folders;
  if (!path->last.empty())
    steps.push_back(path->last);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    bool last = i + 1 == steps.size() && !path->last.empty();
    EntryLookup entry = FindEntry(folder, steps[i]);
    explanation.stepName = steps[i];
    // ENOENT and ENOTDIR mean that something on the way is not there, so they fall through to the
    // missing case; another error, such as EACCES, counts as a closed folder.
    if (entry.outcome == Outcome::Failed && entry.error != ENOENT &&
        entry.error != ENOTDIR) {
      explanation.step = NameStep::FolderClosed;
      explanation.stepPath = folder;
      explanation.hostPath = JoinPath(folder, RestOf(*path, i));
      return explanation;
    }
    if (entry.outcome != Outcome::Found) {
      explanation.step =
          last ? NameStep::EntryMissing : NameStep::FolderMissing;
      // A missing last component reports the folder that was searched, a missing folder the path
      // it would have had.
      explanation.stepPath = last ? folder : JoinPath(folder, steps[i]);
      explanation.hostPath = JoinPath(folder, RestOf(*path, i));
      return explanation;
    }
    std::string next = JoinPath(folder, entry.hostName);
    // Only a step with more of the name after it must be a folder; the last may be of whatever
    // kind.
    if (!last && !IsFolder(next)) {
      explanation.step = NameStep::FolderMissing;
      explanation.stepPath = next;
      explanation.hostPath = JoinPath(next, RestOf(*path, i + 1));
      return explanation;
    }
    // Carries the host's own spelling, so the next lookup starts from a path that exists.
    folder = std::move(next);
  }
  explanation.step = NameStep::Found;
  explanation.hostPath = folder;
  explanation.stepPath = path->last.empty() ? folder : FolderOf(folder);
  return explanation;
}

std::string DriveFolder(char letter) {
  std::size_t drive = DriveIndex(letter);
  // The kNoDrive test must come first, as the index is used on the table right after.
  if (drive == kNoDrive || !Table().drives[drive].mapped)
    return "";
  return Table().drives[drive].root;
}

}  // namespace irtall::host
