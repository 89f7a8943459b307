// SPDX-License-Identifier: MIT
// An area's folder surveyed with the lookups' own listing: one listing a
// folder, one fstatat for each file whose size is asked, and the folder read
// in its own order only when a DOSBox short name is looked for.
#include "host/folder_survey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "host/dos_names.h"
#include "host/drive_tree.h"
#include "host/host_errors.h"

namespace irtall::host {

namespace {

// A DOS name of at most 12 bytes (longer ones never match) as two numbers
// that order as the bytes do, zeros after it: a sorted array of them is
// searched without a string compare.
struct PackedName {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  auto operator<=>(const PackedName&) const = default;
};

std::optional<PackedName> Packed(std::string_view name) {
  constexpr std::size_t kLongest = 12;
  if (name.size() > kLongest)
    return std::nullopt;
  PackedName packed;
  for (std::size_t at = 0; at < 16; ++at) {
    std::uint64_t byte =
        at < name.size() ? static_cast<unsigned char>(name[at]) : 0;
    std::uint64_t& half = at < 8 ? packed.high : packed.low;
    half = half << 8 | byte;
  }
  return packed;
}

}  // namespace

struct FolderSurvey::Held {
  Descriptor folder;
  // DOSBox's short names with the entry each names, sorted by the name;
  // made at the first short name looked for.
  std::optional<std::vector<std::pair<std::string, std::size_t>>> shortNames;
  std::vector<std::string> shortOf;  // by entry
  // The first entry of the listing of each DOS name, by name; those after
  // the listing's have no 8.3 form, only DOSBox's short name.
  std::vector<std::pair<PackedName, std::size_t>> byName;
};

namespace {

SurveyedKind SurveyedOf(Kind kind) {
  switch (kind) {
  case Kind::Folder: return SurveyedKind::Folder;
  case Kind::File: return SurveyedKind::File;
  case Kind::Other: return SurveyedKind::Other;
  case Kind::Unknown: return SurveyedKind::Unknown;
  }
  return SurveyedKind::Unknown;
}

FailureNumber FolderFailureOf(int error) {
  if (error == ENOENT || error == ENOTDIR)
    return FailureNumber::PathNotFound;
  return FailureForErrno(error, HostOperation::OpenInput);
}

std::vector<SurveyedEntry> EntriesOf(const Listing& listing) {
  std::vector<SurveyedEntry> entries;
  entries.reserve(listing.size());
  for (const ListedEntry& listed : listing) {
    entries.push_back({.dosName = std::string(listed.dosName()),
                       .hostName = std::string(listed.hostName()),
                       .kind = SurveyedOf(listed.kind)});
    if (listed.sharedWith)
      for (const std::string& other : *listed.sharedWith)
        entries.push_back({.dosName = std::string(listed.dosName()),
                           .hostName = other,
                           .shadowedBy = std::string(listed.hostName())});
  }
  return entries;
}

}  // namespace

FolderSurvey::FolderSurvey() : held_(std::make_unique<Held>()) {}
FolderSurvey::FolderSurvey(FolderSurvey&&) noexcept = default;
FolderSurvey& FolderSurvey::operator=(FolderSurvey&&) noexcept = default;
FolderSurvey::~FolderSurvey() = default;

std::optional<std::size_t> FolderSurvey::Find(std::string_view component) {
  std::optional<PackedName> name = Packed(component);
  if (!name)
    return std::nullopt;
  const auto& byName = held_->byName;
  auto found = std::lower_bound(
      byName.begin(), byName.end(), *name,
      [](const auto& item, const PackedName& key) { return item.first < key; });
  if (found != byName.end() && found->first == *name)
    return found->second;
  if (!IsShortNameForm(component))
    return std::nullopt;
  if (!held_->shortNames) {
    ShortName(0);
    if (!held_->shortNames)
      return std::nullopt;
  }
  const auto& shortNames = *held_->shortNames;
  auto named = std::lower_bound(shortNames.begin(), shortNames.end(), component,
                                [](const auto& item, std::string_view wanted) {
                                  return item.first < wanted;
                                });
  if (named == shortNames.end() || named->first != component)
    return std::nullopt;
  return named->second;
}

FileFacts FolderSurvey::Facts(std::size_t index) const {
  struct stat info;
  if (fstatat(held_->folder.get(), entries[index].hostName.c_str(), &info, 0) !=
      0) {
    if (errno == ENOENT)
      return {};
    return {.failure = FailureForErrno(errno, HostOperation::OpenInput)};
  }
  return {.found = true,
          .regular = S_ISREG(info.st_mode),
          .size = static_cast<std::int64_t>(info.st_size),
          .modified = static_cast<std::int64_t>(info.st_mtime)};
}

LocalDate LocalDateOf(std::int64_t seconds) {
  auto moment = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&moment, &local) == nullptr)
    return {};
  return {.year = local.tm_year + 1900,
          .month = local.tm_mon + 1,
          .day = local.tm_mday};
}

std::string FolderSurvey::ShortName(std::size_t index) {
  if (!held_->shortNames) {
    std::vector<std::string> hostNames;
    if (ReadHostNames(folder, hostNames) != 0)
      return "";
    std::unordered_map<std::string, std::size_t> byHost;
    for (std::size_t at = 0; at < entries.size(); ++at)
      byHost.emplace(entries[at].hostName, at);
    std::vector<std::string> shortNames = DosboxShortNames(hostNames);
    auto& table = held_->shortNames.emplace();
    for (std::size_t at = 0; at < hostNames.size(); ++at) {
      if (shortNames[at].empty())
        continue;
      auto entry = byHost.find(hostNames[at]);
      // A name with no 8.3 form of its own still has DOSBox's.
      if (entry == byHost.end()) {
        entries.push_back({.hostName = hostNames[at]});
        entry =
            byHost.emplace(entries.back().hostName, entries.size() - 1).first;
      }
      held_->shortOf.resize(entries.size());
      held_->shortOf[entry->second] = shortNames[at];
      table.emplace_back(std::move(shortNames[at]), entry->second);
    }
    // The first in the folder's order wins a name that two would have.
    std::stable_sort(table.begin(), table.end(),
                     [](const auto& left, const auto& right) {
                       return left.first < right.first;
                     });
  }
  return index < held_->shortOf.size() ? held_->shortOf[index] : "";
}

FolderSurvey SurveyFolder(std::string_view resolvedName) {
  FolderSurvey survey;
  std::optional<DosPath> path;
  if (FailureNumber failure = ParseFileName(resolvedName, path);
      failure != FailureNumber::None) {
    survey.failure = failure;
    return survey;
  }
  FolderLookup folder =
      FindFolder(path->drive, path->folders, path->folders.size());
  if (folder.outcome != Outcome::Found) {
    survey.failure = Checked(path->drive, folder.outcome == Outcome::Missing
                                              ? FailureNumber::PathNotFound
                                              : FolderFailureOf(folder.error));
    return survey;
  }
  survey.folder = folder.hostPath;
  ListingResult read = ListingOf(survey.folder);
  if (read.listing == nullptr) {
    survey.failure = Checked(path->drive, FolderFailureOf(read.error));
    return survey;
  }
  survey.entries = EntriesOf(*read.listing);
  // The listing is in DOS name order, the entry that has a name first.
  auto& byName = survey.held_->byName;
  byName.reserve(survey.entries.size());
  for (std::size_t at = 0; at < survey.entries.size(); ++at)
    if (std::optional<PackedName> name = Packed(survey.entries[at].dosName);
        name && (byName.empty() || byName.back().first != *name))
      byName.emplace_back(*name, at);
  survey.held_->folder = Descriptor(
      RetryOpen(survey.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!survey.held_->folder.open()) {
    survey.failure = Checked(path->drive, FolderFailureOf(errno));
    return survey;
  }
  if (std::optional<std::size_t> list = survey.Find(path->last))
    survey.listHost = survey.entries[*list].hostName;
  return survey;
}

void ForgetListing(const std::string& folder) {
  ThisThreadLookups().others.Take(folder);
}

}  // namespace irtall::host
