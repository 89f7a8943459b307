// SPDX-License-Identifier: MIT
// Name lookup: DOS names found on the host without regard to case, each
// host name seen in its 8.3 form, with the folder listings kept in caches.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "host/dos_names.h"
#include "host/drive_tree.h"
#include "host/interrupted.h"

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
  std::stable_sort(listing.begin(), listing.end(), ListingOrder);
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

// Holds the listing of a folder that is no parent, within the room.
const Listing& HoldOther(ListingCache& listings, const std::string& folder,
                         Listing listing) {
  const Listing& held = listings.others.Insert(folder, std::move(listing));
  listings.others.TrimTo(kOtherEntryRoom,
                         [](const Listing& other) { return other.size(); });
  return held;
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

// The entry found last, for the one lookup of the same name that may follow
// it at once: a list is probed for and then opened.
struct LastFound {
  std::string folder;
  std::string component;
  EntryLookup entry;
};
std::optional<LastFound> lastFound;

EntryLookup FoundListed(const std::string& folder, const ListedEntry& entry) {
  if (entry.sharedWith)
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
  EntryLookup entry = FoundListed(folder, *found);
  entry.folder = std::move(opened);
  return entry;
}

// ---- Reading ahead ---------------------------------------------------------
//
// The work runs on another thread and touches nothing but its own result;
// the queue of results, the caches and everything said are this thread's.

// What a read-ahead found of `component` in `folder`.
struct ReadAhead {
  bool usable = false;  // else this thread asks the host itself
  bool listed = false;  // the exact name missing, the folder was listed
  Listing listing{};
  std::string hostName{};
  Descriptor opened{};  // the file, when it could be opened
  Kind kind = Kind::Unknown;
  std::optional<std::string> bytes{};  // the whole file; then not `opened`
};

// A regular file of at most this many bytes is read whole ahead and closed;
// the read-aheads pending hold at most readAheadRoom of them.
constexpr std::size_t kReadAheadBytes = 16 * 1024;

// The whole of the regular file `fd`, when it is small enough; it is read
// from its start without moving its position, so that on any other outcome
// it is read as if nothing had been.
std::optional<std::string> ReadWhole(int fd) {
  thread_local char block[kReadAheadBytes + 1];
  std::size_t held = 0;
  for (;;) {
    ssize_t count = RetryInterrupted([&] {
      return pread(fd, block + held, sizeof block - held,
                   static_cast<off_t>(held));
    });
    if (count < 0)
      return std::nullopt;
    if (count == 0)
      return std::string(block, held);
    held += static_cast<std::size_t>(count);
    if (held > kReadAheadBytes)
      return std::nullopt;
  }
}

// Reads the file `found` has opened whole when it is a small regular file.
void ReadAheadBytes(ReadAhead& found) {
  if (found.kind == Kind::Unknown) {
    struct stat info;
    if (fstat(found.opened.get(), &info) != 0)
      return;
    found.kind = KindOfMode(info.st_mode);
  }
  if (found.kind != Kind::File)
    return;
  if ((found.bytes = ReadWhole(found.opened.get())))
    found.opened = Descriptor();
}

ReadAhead ReadAheadOf(const std::string& folder, const std::string& component) {
  ReadAhead found;
  std::string path = JoinPath(folder, component);
  if (int fd = RetryOpen(path.c_str(), kInputFlags); fd >= 0) {
    found.usable = true;
    found.hostName = component;
    found.opened = Descriptor(fd);
    ReadAheadBytes(found);
    return found;
  }
  // Anything but a missing name is left to this thread to meet.
  if (errno != ENOENT)
    return found;
  Descriptor folderOpened;
  if (ReadListing(folder, found.listing, &folderOpened) != 0)
    return found;
  found.usable = true;
  found.listed = true;
  auto entry = FindListed(found.listing, component);
  if (entry == found.listing.end())
    return found;
  found.hostName = entry->hostName();
  if (int fd =
          RetryOpenAt(folderOpened.get(), found.hostName.c_str(), kInputFlags);
      fd >= 0) {
    found.opened = Descriptor(fd);
    found.kind = entry->kind;
    ReadAheadBytes(found);
  }
  return found;
}

// A read-ahead's result: written by the thread that does the work, read
// here only once that thread has said it is done.
struct ReadAheadSlot {
  std::atomic<bool> done{false};
  ReadAhead found;
};

struct PendingReadAhead {
  std::string folder;
  std::string component;
  std::shared_ptr<ReadAheadSlot> slot;
};

// In the order the work was made, which is the order the names are opened.
std::deque<PendingReadAhead> readAheads;
// Enough for every worker to be busy, few enough for the descriptors held.
std::size_t readAheadRoom = 64;

// What was read ahead for `component` in `folder`, when it was and is of
// use; the read-ahead is used up either way.
std::optional<ReadAhead> TakeReadAhead(const std::string& folder,
                                       const std::string& component) {
  auto pending = std::find_if(
      readAheads.begin(), readAheads.end(), [&](const PendingReadAhead& item) {
        return item.component == component && item.folder == folder;
      });
  if (pending == readAheads.end())
    return std::nullopt;
  std::shared_ptr<ReadAheadSlot> slot = std::move(pending->slot);
  // The names are opened in the order they were read ahead: those before
  // this one were opened without theirs.
  readAheads.erase(readAheads.begin(), std::next(pending));
  // Work not done yet, or dropped before it ran, is not waited for: this
  // thread asks the host itself.
  if (!slot->done.load(std::memory_order_acquire) || !slot->found.usable)
    return std::nullopt;
  return std::move(slot->found);
}

// The lookup of `component` in `folder`, as the read-ahead found it.
EntryLookup FromReadAhead(const std::string& folder,
                          const std::string& component, ReadAhead found) {
  if (!found.listed)
    return {.outcome = Outcome::Found,
            .hostName = component,
            .kind = found.kind,
            .opened = std::move(found.opened),
            .bytes = std::move(found.bytes)};
  ListingCache& listings = Table().listings;
  ++listings.reads;
  const Listing& held = HoldOther(listings, folder, std::move(found.listing));
  auto entry = FindListed(held, component);
  if (entry == held.end())
    return {.outcome = Outcome::Missing};
  EntryLookup lookup = FoundListed(folder, *entry);
  lookup.opened = std::move(found.opened);
  lookup.bytes = std::move(found.bytes);
  return lookup;
}

// The host entry that the DOS name `component` names in `folder`.
EntryLookup LookUpEntry(const std::string& folder, const std::string& component,
                        ListingUse use) {
  const Listing* listed = HeldListing(folder);
  // A folder listed already answers, its exact names winning as ever.
  if (listed != nullptr) {
    auto found = FindListed(*listed, component);
    if (found != listed->end())
      return FoundListed(folder, *found);
  }
  if (listed == nullptr && use == ListingUse::Reading)
    if (std::optional<ReadAhead> ahead = TakeReadAhead(folder, component))
      return FromReadAhead(folder, component, std::move(*ahead));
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

Listing* HeldListing(const std::string& folder) {
  ListingCache& listings = Table().listings;
  if (Listing* found = listings.parents.Find(folder))
    return found;
  return listings.others.Find(folder);
}

ListingResult ListingOf(const std::string& folder, ListingUse use,
                        Descriptor* opened) {
  ListingCache& listings = Table().listings;
  if (const Listing* found = listings.parents.Find(folder))
    return {.listing = found};
  std::optional<Listing> listing;
  if (use != ListingUse::Folders) {
    if (const Listing* found = listings.others.Find(folder))
      return {.listing = found};
  } else {
    // A folder first listed for an entry turns out a parent.
    listing = listings.others.Take(folder);
  }
  if (!listing) {
    listing.emplace();
    if (int error = ReadListing(folder, *listing, opened); error != 0)
      return {.error = error};
    ++listings.reads;
  }
  if (use != ListingUse::Folders)
    return {.listing = &HoldOther(listings, folder, std::move(*listing))};
  // A parent stays for long: it gives back the room that its growth left.
  listing->shrink_to_fit();
  listings.parentEntries += listing->size();
  Listing& held = listings.parents.Insert(folder, std::move(*listing));
  // Beyond the room the parents used longest ago go, never the new one.
  while (listings.parentEntries > kParentEntryRoom &&
         listings.parents.size() > 1)
    listings.parentEntries -= listings.parents.TakeLeastRecent()->size();
  return {.listing = &held};
}

EntryLookup FindEntry(const std::string& folder, const std::string& component,
                      ListingUse use) {
  std::optional<LastFound> last = std::exchange(lastFound, std::nullopt);
  if (last && last->component == component && last->folder == folder)
    return std::move(last->entry);
  EntryLookup entry = LookUpEntry(folder, component, use);
  if (entry.outcome == Outcome::Missing && IsShortNameForm(component))
    entry = LookUpShortName(folder, component);
  if (entry.outcome != Outcome::Found)
    return entry;
  EntryLookup found = Unopened(entry);
  lastFound = LastFound{folder, component, std::move(entry)};
  return found;
}

void NoteCreated(const std::string& folder, const std::string& hostName) {
  lastFound.reset();
  Listing* found = HeldListing(folder);
  std::optional<std::string> dosName = DosNameOf(hostName);
  if (found == nullptr || !dosName)
    return;
  Listing& listing = *found;
  ListedEntry entry(*dosName, hostName);
  auto place =
      std::lower_bound(listing.begin(), listing.end(), entry, ListingOrder);
  if (place != listing.begin() &&
      std::prev(place)->dosName() == entry.dosName())
    return;
  if (place != listing.end() && place->dosName() == entry.dosName())
    *place = std::move(entry);
  else
    listing.insert(place, std::move(entry));
}

FolderLookup FindFolder(std::size_t drive, const std::vector<std::string>& path,
                        std::size_t count) {
  DriveTable& drives = Table();
  if (count == 0)
    return {.outcome = Outcome::Found, .hostPath = drives.drives[drive].root};
  std::string key = FolderKey(drive, path, count);
  if (const std::string* found = drives.folders.Find(key))
    return {.outcome = Outcome::Found, .hostPath = *found};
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
  drives.folders.Insert(std::move(key), hostPath);
  return {.outcome = Outcome::Found, .hostPath = std::move(hostPath)};
}

void ForgetFolders() {
  lastFound.reset();
  readAheads.clear();
  ListingCache& listings = Table().listings;
  listings.parents.Clear();
  listings.parentEntries = 0;
  listings.others.Clear();
  Table().folders.Clear();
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
          .folderOpened = std::move(entry.folder),
          .bytes = std::move(entry.bytes)};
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

namespace {

// The host folder of the first `count` folders of `path` as far as this
// thread knows it already: none where knowing would take a lookup.
std::optional<std::string> KnownFolder(const DosPath& path, std::size_t count) {
  const DriveTable& drives = Table();
  const Drive& drive = drives.drives[path.drive];
  if (!drive.mapped || !drive.ready)
    return std::nullopt;
  if (count == 0)
    return drive.root;
  if (const std::string* found =
          drives.folders.Peek(FolderKey(path.drive, path.folders, count)))
    return *found;
  std::optional<std::string> parent = KnownFolder(path, count - 1);
  if (!parent)
    return std::nullopt;
  const Listing* listing = drives.listings.parents.Peek(*parent);
  if (listing == nullptr)
    return std::nullopt;
  auto entry = FindListed(*listing, path.folders[count - 1]);
  if (entry == listing->end() || entry->kind != Kind::Folder)
    return std::nullopt;
  return JoinPath(*parent, entry->hostName());
}

}  // namespace

std::function<void()> ReadAheadForReading(std::string_view resolvedName) {
  std::optional<DosPath> path = ParseResolvedName(resolvedName);
  if (!path || path->drive == kNoDrive || path->last.empty() ||
      readAheads.size() >= readAheadRoom)
    return {};
  std::optional<std::string> folder = KnownFolder(*path, path->folders.size());
  if (!folder)
    return {};
  // A folder listed already answers without the host.
  const ListingCache& listings = Table().listings;
  if (listings.parents.Peek(*folder) != nullptr ||
      listings.others.Peek(*folder) != nullptr)
    return {};
  // Areas that share a folder mostly follow each other: a read-ahead made
  // twice further apart is only work done twice.
  for (std::size_t back = 1;
       back <= std::min<std::size_t>(4, readAheads.size()); ++back) {
    const PendingReadAhead& item = readAheads[readAheads.size() - back];
    if (item.component == path->last && item.folder == *folder)
      return {};
  }
  auto slot = std::make_shared<ReadAheadSlot>();
  readAheads.push_back(
      {.folder = *folder, .component = path->last, .slot = slot});
  return [slot, folder = *folder, component = path->last] {
    slot->found = ReadAheadOf(folder, component);
    slot->done.store(true, std::memory_order_release);
  };
}

void ForgetReadAheads() {
  readAheads.clear();
}

void SetReadAheadRoom(std::size_t count) {
  readAheadRoom = count;
}

std::string FoundHostPath(std::string_view resolvedName) {
  std::optional<DosPath> path = ParseResolvedName(resolvedName);
  if (!path || path->last.empty() || !Table().drives[path->drive].mapped)
    return ExplainName(resolvedName).hostPath;
  FolderLookup folder =
      FindFolder(path->drive, path->folders, path->folders.size());
  if (folder.outcome != Outcome::Found)
    return ExplainName(resolvedName).hostPath;
  if (const Listing* listed = HeldListing(folder.hostPath)) {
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
