// SPDX-License-Identifier: MIT
// Directory search: DOS's find-first, with wildcards in the last component,
// as the existence probe.
#include "host/directory_search.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "host/dos_names.h"
#include "host/drive_tree.h"

namespace irtall::host {

namespace {

// A search name taken apart as DOS's find-first takes it; none when it
// cannot match anything.
struct SearchPath {
  std::size_t drive = kNoDrive;
  std::vector<std::string> folders{};
  std::string pattern{};
};

bool AddSearchComponents(std::string_view path,
                         std::vector<std::string>& components,
                         std::string& pattern) {
  if (!AddDosComponents(path, components, Wildcards::Allowed))
    return false;
  // The root has no entry of its own to find.
  if (components.empty())
    return false;
  pattern = std::move(components.back());
  components.pop_back();
  return true;
}

std::optional<SearchPath> ParseSearchName(std::string_view name) {
  SearchPath search{.drive = Table().currentDrive};
  if (name.size() >= 2 && name[1] == ':') {
    search.drive = DriveIndex(name[0]);
    if (search.drive == kNoDrive)
      return std::nullopt;
    name.remove_prefix(2);
  }
  if (name.empty())
    return std::nullopt;
  std::vector<std::string> components;
  if (IsDosSeparator(name.front())) {
    name.remove_prefix(1);
  } else if (search.drive == Table().currentDrive) {
    std::string_view directory = Table().currentDirectory;
    for (std::size_t start = 1; start < directory.size();) {
      std::size_t end = std::min(directory.find('\\', start), directory.size());
      components.emplace_back(directory.substr(start, end - start));
      start = end + 1;
    }
  }
  if (!AddSearchComponents(name, components, search.pattern))
    return std::nullopt;
  search.folders = std::move(components);
  return search;
}

// A DOS name in the 11 bytes of a directory entry: name and extension padded
// with blanks, a '*' filling the rest of its part with '?'.
std::array<char, 11> EntryForm(std::string_view dosName) {
  std::array<char, 11> form;
  form.fill(' ');
  std::size_t dot = std::min(dosName.find('.'), dosName.size());
  auto place = [&form](std::string_view part, std::size_t from,
                       std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        std::fill(form.begin() + static_cast<std::ptrdiff_t>(from + i),
                  form.begin() + static_cast<std::ptrdiff_t>(from + width),
                  '?');
        return;
      }
      form[from + i] = part[i];
    }
  };
  place(dosName.substr(0, dot), 0, 8);
  if (dot < dosName.size())
    place(dosName.substr(dot + 1), 8, 3);
  return form;
}

bool FormMatches(const std::array<char, 11>& pattern,
                 const std::array<char, 11>& entry) {
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != entry[i])
      return false;
  return true;
}

// The forms of "." and "..", which every folder but the root holds on DOS.
std::array<char, 11> DotForm(std::size_t dots) {
  std::array<char, 11> form;
  form.fill(' ');
  std::fill_n(form.begin(), dots, '.');
  return form;
}

bool AnyMatch(const Listing& listing, std::string_view pattern,
              bool holdsDotEntries) {
  std::array<char, 11> patternForm = EntryForm(pattern);
  if (holdsDotEntries && (FormMatches(patternForm, DotForm(1)) ||
                          FormMatches(patternForm, DotForm(2))))
    return true;
  return std::any_of(
      listing.begin(), listing.end(), [&patternForm](const ListedEntry& entry) {
        return FormMatches(patternForm, EntryForm(entry.dosName()));
      });
}

// Looks for `pattern`, wildcards and all, in `folder`.
EntryLookup SearchFolder(const std::string& folder, const std::string& pattern,
                         bool holdsDotEntries) {
  if (pattern.find_first_of("*?") == std::string::npos)
    // The probe comes before the open of what it finds.
    return FindEntry(folder, pattern, ListingUse::Reading);
  ListingResult read = ListingOf(folder);
  if (read.listing == nullptr)
    return {.outcome = Outcome::Failed, .error = read.error};
  if (AnyMatch(*read.listing, pattern, holdsDotEntries))
    return {.outcome = Outcome::Found};
  return {};
}

}  // namespace

SearchResult FindFirstEntry(std::string_view name) {
  std::optional<SearchPath> search = ParseSearchName(name);
  if (!search)
    return {};
  std::size_t drive = search->drive;
  FailureNumber failure = DriveFailure(drive);
  if (failure == FailureNumber::DeviceUnavailable)
    return {};
  if (failure != FailureNumber::None)
    return {.failure = failure};
  FolderLookup folder =
      FindFolder(drive, search->folders, search->folders.size());
  EntryLookup entry{.outcome = folder.outcome, .error = folder.error};
  if (folder.outcome == Outcome::Found)
    entry = SearchFolder(folder.hostPath, search->pattern,
                         !search->folders.empty());
  if (entry.outcome == Outcome::Found)
    return {.found = true};
  // Whatever kept the search from a folder (one that may not be searched,
  // say), it found no entry: the caller hears why from ExplainName. Not
  // found, unless the drive's folder has gone.
  if (!DriveReady(drive))
    return {.failure = FailureNumber::DiskNotReady};
  return {};
}

}  // namespace irtall::host
