// SPDX-License-Identifier: MIT
// Name lookup: DOS names found on the host without regard to case, each
// host name seen in its 8.3 form, with the folder listings kept in caches.
#include "host/name_lookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

#include "host/dos_names.h"
#include "host/drive_tree.h"
#include "host/interrupted.h"
#include "host/name_explanation.h"

namespace irtall::host {

namespace {

// By DOS name; of host names with one DOS name, the exact one first, else
// they stay in the order the folder lists them (a stable sort), as DOSBox
// gives the name to the first and short names to the others.
bool ListingOrder(const ListedEntry& left, const ListedEntry& right) {
  if (left.dosName() != right.dosName())
    return left.dosName() < right.dosName();
  return left.exact() && !right.exact();
}

// Sorts `listing` into ListingOrder as a stable sort would, through an
// index of places in place of a second copy of its entries, which would
// double the memory of a parent of many area folders for the sort.
void SortListing(Listing& listing) {
  std::vector<std::size_t> order(listing.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&listing](std::size_t left, std::size_t right) {
              const ListedEntry& first = listing[left];
              const ListedEntry& second = listing[right];
              if (first.dosName() != second.dosName())
                return first.dosName() < second.dosName();
              if (first.exact() != second.exact())
                return first.exact();
              return left < right;
            });
  // Each place takes the entry its index names, one cycle at a time.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start)
      continue;
    ListedEntry held = std::move(listing[start]);
    for (std::size_t at = start;;) {
      std::size_t from = order[at];
      order[at] = at;
      if (from == start) {
        listing[at] = std::move(held);
        break;
      }
      listing[at] = std::move(listing[from]);
      at = from;
    }
  }
}

// The kind a listing tells; a link, or a file system that does not say,
// leaves it to be asked.
Kind KindOfType(unsigned char type) {
  if (type == DT_DIR)
    return Kind::Folder;
  if (type == DT_REG)
    return Kind::File;
  if (type == DT_UNKNOWN || type == DT_LNK)
    return Kind::Unknown;
  return Kind::Other;
}

Kind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode))
    return Kind::Folder;
  if (S_ISREG(mode))
    return Kind::File;
  if (S_ISLNK(mode))
    return Kind::Unknown;
  return Kind::Other;
}

// Reads `folder`, whose descriptor goes to `opened` when it is given; gives
// errno on failure.
int ReadListing(const std::string& folder, Listing& listing,
                Descriptor* opened) {
  // The entries straight from the folder: opendir would ask its kind again.
  Descriptor fd(RetryOpen(folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.open())
    return errno;
  alignas(dirent64) char entries[32 * 1024];
  int error = 0;
  for (;;) {
    ssize_t count = RetryInterrupted(
        [&] { return getdents64(fd.get(), entries, sizeof entries); });
    if (count <= 0) {
      error = count < 0 ? errno : 0;
      break;
    }
    for (ssize_t at = 0; at < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (std::optional<std::string> dosName = DosNameOf(entry->d_name))
        listing.emplace_back(*dosName, entry->d_name,
                             KindOfType(entry->d_type));
      at += entry->d_reclen;
    }
  }
  if (error != 0)
    return error;
  if (opened != nullptr)
    *opened = std::move(fd);
  SortListing(listing);
  auto sameName = [](const ListedEntry& left, const ListedEntry& right) {
    return left.dosName() == right.dosName();
  };
  // Each group of host names with one DOS name is sorted so that the one
  // taken comes first; it keeps the names of the others, to be told when a
  // lookup takes it (names that no area asks for are nobody's concern).
  for (std::size_t first = 0; first < listing.size();) {
    std::size_t end = first + 1;
    for (; end < listing.size() && sameName(listing[first], listing[end]);
         ++end) {
      auto& shared = listing[first].sharedWith;
      if (!shared)
        shared = std::make_unique<std::vector<std::string>>();
      shared->emplace_back(listing[end].hostName());
    }
    first = end;
  }
  listing.erase(std::unique(listing.begin(), listing.end(), sameName),
                listing.end());
  return 0;
}

Listing::const_iterator FindListed(const Listing& listing,
                                   std::string_view dosName) {
  auto found =
      std::lower_bound(listing.begin(), listing.end(), dosName,
                       [](const ListedEntry& entry, std::string_view name) {
                         return entry.dosName() < name;
                       });
  if (found != listing.end() && found->dosName() == dosName)
    return found;
  return listing.end();
}

// Bumped whenever the caches are dropped: an entry a thread found before
// is not taken over after.
std::atomic<std::uint64_t> generation{0};

// The entry `entry` of `folder`'s listing, found for `use`. That other host
// names lose its DOS name to it is told where the listing was needed to
// find it: a file found under its exact name is found without one, by
// whichever way, so that what is told never hangs on what the caches hold.
EntryLookup FoundListed(const std::string& folder, const ListedEntry& entry,
                        ListingUse use) {
  if (entry.sharedWith && (use == ListingUse::Folders || !entry.exact()))
    NoteSharedNames(folder, entry.dosName(), std::string(entry.hostName()),
                    *entry.sharedWith);
  return {.outcome = Outcome::Found,
          .hostName = std::string(entry.hostName()),
          .kind = entry.kind};
}

// The lookup without the descriptor it may hold.
EntryLookup Unopened(const EntryLookup& entry) {
  return {.outcome = entry.outcome,
          .hostName = entry.hostName,
          .error = entry.error,
          .kind = entry.kind};
}

EntryLookup FindInListing(const std::string& folder,
                          const std::string& component, ListingUse use) {
  Descriptor opened;
  ListingResult read =
      ListingOf(folder, use, use == ListingUse::Reading ? &opened : nullptr);
  if (read.listing == nullptr)
    return {.outcome = Outcome::Failed, .error = read.error};
  auto found = FindListed(*read.listing, component);
  if (found == read.listing->end())
    return {.outcome = Outcome::Missing};
  EntryLookup entry = FoundListed(folder, *found, use);
  entry.folder = std::move(opened);
  return entry;
}

// The host entry that the DOS name `component` names in `folder`.
EntryLookup LookUpEntry(const std::string& folder, const std::string& component,
                        ListingUse use) {
  HeldListing listed = ListingHeld(folder);
  // A folder listed already answers, its exact names winning as ever.
  if (listed != nullptr) {
    auto found = FindListed(*listed, component);
    if (found != listed->end())
      return FoundListed(folder, *found, use);
  }
  // A folder looked up in is listed at once: the areas beside use it too.
  if (listed == nullptr && use == ListingUse::Folders)
    return FindInListing(folder, component, use);
  // The exact name wins, and one call finds it without a listing, or when
  // it was made after the folder was listed. A file is opened at once: the
  // open that follows the probe takes it over. An open that fails for any
  // other reason than a missing name leaves it to lstat to tell whether the
  // name is there.
  std::string path = JoinPath(folder, component);
  if (use == ListingUse::Reading) {
    int fd = RetryOpen(path.c_str(), kInputFlags);
    if (fd >= 0)
      return {.outcome = Outcome::Found,
              .hostName = component,
              .opened = Descriptor(fd)};
  }
  struct stat info;
  if ((use != ListingUse::Reading || errno != ENOENT) &&
      lstat(path.c_str(), &info) == 0)
    return {.outcome = Outcome::Found,
            .hostName = component,
            .kind = KindOfMode(info.st_mode)};
  if (errno != ENOENT)
    return {.outcome = Outcome::Failed, .error = errno};
  if (listed != nullptr)
    return {.outcome = Outcome::Missing};
  return FindInListing(folder, component, use);
}

std::string FolderKey(std::size_t drive, const std::vector<std::string>& path,
                      std::size_t count) {
  std::string key{static_cast<char>('A' + drive), ':'};
  for (std::size_t i = 0; i < count; ++i) {
    key += '\\';
    key += path[i];
  }
  return key;
}

FailureNumber FolderFailure(int error, HostOperation operation) {
  if (error == ENOENT || error == ENOTDIR)
    return FailureNumber::PathNotFound;
  return FailureForErrno(error, operation);
}

}  // namespace

ListedEntry::ListedEntry(std::string_view dosName, std::string_view hostName,
                         Kind entryKind)
    : kind(entryKind),
      names_(dosName),
      dosLength_(static_cast<unsigned char>(dosName.size())),
      exact_(hostName == dosName) {
  if (!exact_)
    names_.append(hostName);
}

std::optional<std::string> DosNameOf(std::string_view hostName) {
  // A backslash is a separator to every DOS name, so no lookup can reach it.
  if (hostName.find('\\') != std::string_view::npos)
    return std::nullopt;
  return FitComponent(hostName, Wildcards::Refused);
}

HeldListing ListingHeld(const std::string& folder) {
  ThreadLookups& own = ThisThreadLookups();
  if (const HeldListing* found = own.others.Peek(folder))
    return *found;
  // Consecutive areas mostly share a parent.
  if (own.lastParent == folder)
    return own.lastParentListing;
  std::lock_guard<std::mutex> hold(LookupMutex());
  if (const HeldListing* found = Table().listings.parents.Find(folder)) {
    own.lastParent = folder;
    own.lastParentListing = *found;
    return *found;
  }
  return nullptr;
}

namespace {

// Said when a parent that a thread was reading is held, or could not be.
std::condition_variable& ParentRead() {
  static std::condition_variable read;
  return read;
}

// A listing read now from the host.
ListingResult ReadNow(const std::string& folder, Descriptor* opened) {
  Listing listing;
  if (int error = ReadListing(folder, listing, opened); error != 0)
    return {.error = error};
  // A parent keeps the room its growth left: a copy to give it back would
  // hold the listing twice at once, the peak of a run on a big parent.
  HeldListing held = std::make_shared<const Listing>(std::move(listing));
  std::lock_guard<std::mutex> hold(LookupMutex());
  ++Table().listings.reads;
  return {.listing = std::move(held)};
}

// The listing of the parent `folder`, read by one thread while the others
// that want it wait, so that a parent of many entries is held once.
ListingResult ParentListing(const std::string& folder, Descriptor* opened) {
  ListingCache& listings = Table().listings;
  std::unique_lock<std::mutex> lock(LookupMutex());
  for (;;) {
    if (const HeldListing* found = listings.parents.Find(folder))
      return {.listing = *found};
    if (std::find(listings.reading.begin(), listings.reading.end(), folder) ==
        listings.reading.end())
      break;
    ParentRead().wait(lock);
  }
  listings.reading.push_back(folder);
  lock.unlock();
  struct Read {
    ~Read() {
      {
        std::lock_guard<std::mutex> hold(LookupMutex());
        std::erase(Table().listings.reading, folder);
      }
      ParentRead().notify_all();
    }
    const std::string& folder;
  } done{folder};
  ListingResult read;
  // A folder first listed for an entry turns out a parent.
  if (std::optional<HeldListing> other =
          ThisThreadLookups().others.Take(folder))
    read.listing = std::move(*other);
  else
    read = ReadNow(folder, opened);
  if (read.listing == nullptr)
    return read;
  // What the room pushes out is let go once the lock is given back.
  std::vector<HeldListing> dropped;
  lock.lock();
  listings.parentEntries += read.listing->size();
  HeldListing held = listings.parents.Insert(folder, std::move(read.listing));
  // Beyond the room the parents used longest ago go, never the new one.
  while (listings.parentEntries > kParentEntryRoom &&
         listings.parents.size() > 1) {
    dropped.push_back(std::move(*listings.parents.TakeLeastRecent()));
    listings.parentEntries -= dropped.back()->size();
  }
  lock.unlock();
  return {.listing = std::move(held)};
}

}  // namespace

ListingResult ListingOf(const std::string& folder, ListingUse use,
                        Descriptor* opened) {
  if (use == ListingUse::Folders)
    return ParentListing(folder, opened);
  if (HeldListing held = ListingHeld(folder))
    return {.listing = std::move(held)};
  ListingResult read = ReadNow(folder, opened);
  if (read.listing != nullptr) {
    RecentCache<HeldListing>& others = ThisThreadLookups().others;
    read.listing = others.Insert(folder, std::move(read.listing));
    // Within the room of entries too: a folder of a board's files is large.
    others.TrimTo(kOtherEntryRoom,
                  [](const HeldListing& other) { return other->size(); });
  }
  return read;
}

EntryLookup FindEntry(const std::string& folder, const std::string& component,
                      ListingUse use) {
  std::optional<LastFound> last =
      std::exchange(ThisThreadLookups().lastFound, std::nullopt);
  if (last && last->component == component && last->folder == folder)
    return std::move(last->entry);
  last.reset();
  EntryLookup entry = LookUpEntry(folder, component, use);
  if (entry.outcome == Outcome::Missing && IsShortNameForm(component))
    entry = LookUpShortName(folder, component);
  if (entry.outcome != Outcome::Found)
    return entry;
  EntryLookup found = Unopened(entry);
  // Looked for again: a lookup on the way may have dropped the caches.
  ThisThreadLookups().lastFound = LastFound{
      .folder = folder, .component = component, .entry = std::move(entry)};
  return found;
}

void NoteCreated(const std::string& folder, const std::string& hostName) {
  std::optional<std::string> dosName = DosNameOf(hostName);
  // Every thread's lookups start afresh; a parent held takes the entry in.
  generation.fetch_add(1, std::memory_order_acq_rel);
  if (!dosName)
    return;
  std::lock_guard<std::mutex> hold(LookupMutex());
  HeldListing* found = Table().listings.parents.Find(folder);
  if (found == nullptr)
    return;
  // A listing held is never changed: others may be reading it.
  auto listing = std::make_shared<Listing>();
  listing->reserve((*found)->size() + 1);
  for (const ListedEntry& entry : **found) {
    listing->emplace_back(entry.dosName(), entry.hostName(), entry.kind);
    if (entry.sharedWith)
      listing->back().sharedWith =
          std::make_unique<std::vector<std::string>>(*entry.sharedWith);
  }
  ListedEntry entry(*dosName, hostName);
  auto place =
      std::lower_bound(listing->begin(), listing->end(), entry, ListingOrder);
  if (place != listing->begin() &&
      std::prev(place)->dosName() == entry.dosName())
    return;
  if (place != listing->end() && place->dosName() == entry.dosName())
    *place = std::move(entry);
  else
    listing->insert(place, std::move(entry));
  *found = std::move(listing);
}

FolderLookup FindFolder(std::size_t drive, const std::vector<std::string>& path,
                        std::size_t count) {
  DriveTable& drives = Table();
  if (count == 0)
    return {.outcome = Outcome::Found, .hostPath = drives.drives[drive].root};
  std::string key = FolderKey(drive, path, count);
  ThreadLookups& own = ThisThreadLookups();
  // A folder found again tells what finding it told, so that what a lookup
  // tells never hangs on what this thread's caches hold.
  if (const HeldFolder* found = own.folders.Find(key)) {
    own.notes.insert(own.notes.end(), found->notes.begin(), found->notes.end());
    return {.outcome = Outcome::Found, .hostPath = found->hostPath};
  }
  const std::size_t notesBefore = own.notes.size();
  FolderLookup parent = FindFolder(drive, path, count - 1);
  if (parent.outcome != Outcome::Found)
    return parent;
  EntryLookup entry =
      FindEntry(parent.hostPath, path[count - 1], ListingUse::Folders);
  if (entry.outcome != Outcome::Found)
    return {.outcome = entry.outcome, .error = entry.error};
  std::string hostPath = JoinPath(parent.hostPath, entry.hostName);
  // A link is followed to learn what it names.
  if (entry.kind == Kind::Unknown) {
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) {
      if (errno == ENOENT)
        return {.outcome = Outcome::Missing};
      return {.outcome = Outcome::Failed, .error = errno};
    }
    entry.kind = S_ISDIR(info.st_mode) ? Kind::Folder : Kind::Other;
  }
  if (entry.kind != Kind::Folder)
    return {.outcome = Outcome::Missing};
  HeldFolder held{.hostPath = hostPath};
  if (own.notes.size() > notesBefore)
    held.notes.assign(
        own.notes.begin() + static_cast<std::ptrdiff_t>(notesBefore),
        own.notes.end());
  own.folders.Insert(std::move(key), std::move(held));
  return {.outcome = Outcome::Found, .hostPath = std::move(hostPath)};
}

void ForgetFolders() {
  // Every thread's own caches go at its next lookup.
  generation.fetch_add(1, std::memory_order_acq_rel);
  std::vector<HeldListing> dropped;
  std::lock_guard<std::mutex> hold(LookupMutex());
  ListingCache& listings = Table().listings;
  while (std::optional<HeldListing> parent = listings.parents.TakeLeastRecent())
    dropped.push_back(std::move(*parent));
  listings.parentEntries = 0;
}

void BeginLookups() {
  ThreadLookups& own = ThisThreadLookups();
  own.lastFound.reset();
  own.notes.clear();
}

ThreadLookups& ThisThreadLookups() {
  // A pointer, which needs no destroying when the thread ends, to what the
  // process holds for every thread that looked names up.
  thread_local ThreadLookups* own = nullptr;
  if (own == nullptr) {
    static std::mutex mutex;
    static std::deque<ThreadLookups> every;
    std::lock_guard<std::mutex> hold(mutex);
    own = &every.emplace_back();
  }
  const std::uint64_t now = generation.load(std::memory_order_acquire);
  if (own->generation != now) {
    own->generation = now;
    own->lastFound.reset();
    own->others.Clear();
    own->folders.Clear();
    own->lastParent.clear();
    own->lastParentListing.reset();
  }
  return *own;
}

std::optional<DosPath> ParseResolvedName(std::string_view name) {
  if (name.size() < 3 || name[1] != ':' || name[2] != '\\')
    return std::nullopt;
  DosPath path{.drive = DriveIndex(name[0])};
  if (path.drive == kNoDrive)
    return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 3;
  while (start < name.size()) {
    std::size_t end = std::min(name.find('\\', start), name.size());
    std::string_view component = name.substr(start, end - start);
    // Only names that resolving could have made reach the host.
    if (FitComponent(component, Wildcards::Refused) != component)
      return std::nullopt;
    components.emplace_back(component);
    start = end + 1;
  }
  if (name.back() == '\\' && name.size() > 3)
    return std::nullopt;
  if (!components.empty()) {
    path.last = std::move(components.back());
    components.pop_back();
  }
  path.folders = std::move(components);
  return path;
}

FailureNumber ParseFileName(std::string_view resolvedName,
                            std::optional<DosPath>& path) {
  path = ParseResolvedName(resolvedName);
  if (!path)
    return FailureNumber::BadFileName;
  if (FailureNumber failure = DriveFailure(path->drive);
      failure != FailureNumber::None)
    return failure;
  // The root is a folder, never a file.
  if (path->last.empty())
    return FailureNumber::PathFileAccessError;
  return FailureNumber::None;
}

Place FindPlace(const DosPath& path, HostOperation operation) {
  FolderLookup folder =
      FindFolder(path.drive, path.folders, path.folders.size());
  if (folder.outcome == Outcome::Missing)
    return {.failure = FailureNumber::PathNotFound};
  if (folder.outcome == Outcome::Failed)
    return {.failure = FolderFailure(folder.error, operation)};
  EntryLookup entry =
      FindEntry(folder.hostPath, path.last,
                operation == HostOperation::OpenInput ? ListingUse::Reading
                                                      : ListingUse::Entries);
  if (entry.outcome == Outcome::Failed)
    return {.failure = FolderFailure(entry.error, operation)};
  if (entry.outcome == Outcome::Missing && !IsFolder(folder.hostPath)) {
    // The folder went away after it was looked up.
    ForgetFolders();
    return {.failure = FailureNumber::PathNotFound};
  }
  return {.folder = std::move(folder.hostPath),
          .hostName = std::move(entry.hostName),
          .kind = entry.kind,
          .opened = std::move(entry.opened),
          .folderOpened = std::move(entry.folder)};
}

// The failure of an entry that was looked up but could not be used: when
// its folder has gone since, the path is what is missing.
FailureNumber VanishedFailure(int error, const Place& place,
                              HostOperation operation) {
  if (error == ENOENT && !IsFolder(place.folder)) {
    ForgetFolders();
    return FailureNumber::PathNotFound;
  }
  return FailureForErrno(error, operation);
}

std::string FoundHostPath(std::string_view resolvedName) {
  std::optional<DosPath> path = ParseResolvedName(resolvedName);
  if (!path || path->last.empty() || !Table().drives[path->drive].mapped)
    return ExplainName(resolvedName).hostPath;
  FolderLookup folder =
      FindFolder(path->drive, path->folders, path->folders.size());
  if (folder.outcome != Outcome::Found)
    return ExplainName(resolvedName).hostPath;
  if (HeldListing listed = ListingHeld(folder.hostPath)) {
    auto found = FindListed(*listed, path->last);
    if (found != listed->end())
      return JoinPath(folder.hostPath, found->hostName());
  }
  // Not listed: the lookup found the name as it stands.
  std::string exact = JoinPath(folder.hostPath, path->last);
  struct stat info;
  if (lstat(exact.c_str(), &info) == 0)
    return exact;
  return ExplainName(resolvedName).hostPath;
}

}  // namespace irtall::host
