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
        listing.Add(*dosName, entry->d_name, KindOfType(entry->d_type));
      at += entry->d_reclen;
    }
  }
  if (error != 0)
    return error;
  if (opened != nullptr)
    *opened = std::move(fd);
  listing.Settle();
  return 0;
}

// Bumped whenever the caches are dropped: an entry a thread found before
// is not taken over after.
std::atomic<std::uint64_t> generation{0};
// How many threads have looked names up.
std::atomic<std::size_t> lookupThreads{0};

// Bumped, under the lock, whenever a parent's listing is held or let go; 0
// is never a count a thread has seen.
std::atomic<std::uint64_t> parentChanges{1};

// Whether `folder`'s listing may be among the parents' held, from what this
// thread knows of them, learnt again under the lock when they changed.
bool MayBeParent(ThreadLookups& own, const std::string& folder) {
  if (own.parentsChanges != parentChanges.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(LookupMutex());
    own.parents = Table().listings.parentFolders;
    own.parentsChanges = parentChanges.load(std::memory_order_relaxed);
  }
  return own.parents != nullptr &&
         std::binary_search(own.parents->begin(), own.parents->end(), folder);
}

// The parents held changed; under the lock.
void NoteParentsChanged(ListingCache& listings) {
  listings.parentFolders = std::make_shared<const std::vector<std::string>>(
      listings.parents.SortedKeys());
  parentChanges.fetch_add(1, std::memory_order_acq_rel);
}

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

ListingResult ListingNotHeld(const std::string& folder, ListingUse use,
                             Descriptor* opened);

// Where `folder`'s listing is not held.
EntryLookup FindInListing(const std::string& folder,
                          const std::string& component, ListingUse use) {
  Descriptor opened;
  ListingResult read = ListingNotHeld(
      folder, use, use == ListingUse::Reading ? &opened : nullptr);
  if (read.listing == nullptr)
    return {.outcome = Outcome::Failed, .error = read.error};
  std::optional<ListedEntry> found = read.listing->Find(component);
  if (!found)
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
    if (std::optional<ListedEntry> found = listed->Find(component))
      return FoundListed(folder, *found, use);
  }
  // A folder looked up in is listed at once: the areas beside use it too.
  if (listed == nullptr && use == ListingUse::Folders)
    return FindInListing(folder, component, use);
  ThreadLookups& own = ThisThreadLookups();
  // A file to be read is looked for in the listing first where the lists
  // of late mostly had other spellings: a listing has its exact name first
  // as well, so an open of it that would fail is spared. A listing that
  // cannot be read leaves it to the exact name.
  if (listed == nullptr && use == ListingUse::Reading &&
      !own.readings.ExactFirst()) {
    EntryLookup entry = FindInListing(folder, component, use);
    if (entry.outcome != Outcome::Failed) {
      own.readings.Note(entry.outcome == Outcome::Found &&
                        entry.hostName == component);
      return entry;
    }
  }
  // The exact name wins, and one call finds it without a listing, or when
  // it was made after the folder was listed. A file is opened at once: the
  // open that follows the probe takes it over. An open that fails for any
  // other reason than a missing name leaves it to lstat to tell whether the
  // name is there.
  std::string path = JoinPath(folder, component);
  if (use == ListingUse::Reading) {
    Descriptor fd(RetryOpen(path.c_str(), kInputFlags));
    if (listed == nullptr)
      own.readings.Note(fd.open());
    if (fd.open())
      return {.outcome = Outcome::Found,
              .hostName = component,
              .opened = std::move(fd)};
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

void Listing::Add(std::string_view dosName, std::string_view hostName,
                  Kind kind) {
  const bool exact = hostName == dosName;
  slots_.push_back(
      {.at = static_cast<std::uint32_t>(names_.size()),
       .dosLength = static_cast<std::uint8_t>(dosName.size()),
       .hostLength = static_cast<std::uint8_t>(exact ? 0 : hostName.size()),
       .kind = kind});
  names_.append(dosName);
  if (!exact)
    names_.append(hostName);
}

void Listing::Settle() {
  // The names lie in the order the entries were added, so their place
  // breaks the ties: the sort gives what a stable one would, in place.
  std::sort(slots_.begin(), slots_.end(),
            [this](const Slot& left, const Slot& right) {
              std::string_view first = DosNameOf(left);
              std::string_view second = DosNameOf(right);
              if (first != second)
                return first < second;
              if ((left.hostLength == 0) != (right.hostLength == 0))
                return left.hostLength == 0;
              return left.at < right.at;
            });
  // Each group of host names with one DOS name now has the one taken first;
  // it keeps the names of the others, to be told when a lookup takes it
  // (names that no area asks for are nobody's concern).
  std::size_t kept = 0;
  for (std::size_t first = 0; first < slots_.size();) {
    std::size_t end = first + 1;
    Slot taken = slots_[first];
    for (; end < slots_.size() &&
           DosNameOf(slots_[end]) == DosNameOf(slots_[first]);
         ++end) {
      if (taken.shared == 0) {
        shared_.emplace_back();
        taken.shared = static_cast<std::uint32_t>(shared_.size());
      }
      shared_[taken.shared - 1].emplace_back((*this)[end].hostName());
    }
    slots_[kept++] = taken;
    first = end;
  }
  slots_.resize(kept);
}

void Listing::AddSettled(const ListedEntry& entry) {
  Add(entry.dosName(), entry.hostName(), entry.kind);
  if (entry.sharedWith != nullptr) {
    shared_.push_back(*entry.sharedWith);
    slots_.back().shared = static_cast<std::uint32_t>(shared_.size());
  }
}

ListedEntry Listing::operator[](std::size_t at) const {
  const Slot& slot = slots_[at];
  std::string_view names(names_);
  return {.dos = names.substr(slot.at, slot.dosLength),
          .host = names.substr(slot.at + slot.dosLength, slot.hostLength),
          .kind = slot.kind,
          .sharedWith = slot.shared == 0 ? nullptr : &shared_[slot.shared - 1]};
}

std::size_t Listing::PlaceOf(const ListedEntry& entry) const {
  std::size_t low = 0, high = slots_.size();
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    std::string_view name = DosNameOf(slots_[middle]);
    bool before = name != entry.dosName()
                      ? name < entry.dosName()
                      : slots_[middle].hostLength == 0 && !entry.exact();
    if (before)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

std::optional<ListedEntry> Listing::Find(std::string_view dosName) const {
  std::size_t low = 0, high = slots_.size();
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    if (DosNameOf(slots_[middle]) < dosName)
      low = middle + 1;
    else
      high = middle;
  }
  if (low < slots_.size() && DosNameOf(slots_[low]) == dosName)
    return (*this)[low];
  return std::nullopt;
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
  if (!MayBeParent(own, folder))
    return nullptr;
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
ListingResult ReadNow(const std::string& folder, Descriptor* opened,
                      ListingUse use) {
  Listing listing;
  if (int error = ReadListing(folder, listing, opened); error != 0)
    return {.error = error};
  // A parent keeps the room its growth left: a copy to give it back would
  // hold the listing twice at once, the peak of a run on a big parent. The
  // others give it back, as each thread holds one of its own.
  if (use != ListingUse::Folders)
    listing.Shrink();
  HeldListing held = std::make_shared<const Listing>(std::move(listing));
  Table().listings.reads.value.fetch_add(1, std::memory_order_relaxed);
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
    read = ReadNow(folder, opened, ListingUse::Folders);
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
  NoteParentsChanged(listings);
  lock.unlock();
  return {.listing = std::move(held)};
}

// The listing of `folder`, which the caller found not held, read now and
// kept.
ListingResult ListingNotHeld(const std::string& folder, ListingUse use,
                             Descriptor* opened) {
  if (use == ListingUse::Folders)
    return ParentListing(folder, opened);
  ListingResult read = ReadNow(folder, opened, use);
  if (read.listing != nullptr) {
    RecentCache<HeldListing>& others = ThisThreadLookups().others;
    const std::size_t entries = read.listing->size();
    read.listing = others.Insert(folder, std::move(read.listing), entries);
    // Within the room of entries too: a folder of a board's files is large.
    others.TrimTo(kOtherEntryRoom);
  }
  return read;
}

}  // namespace

ListingResult ListingOf(const std::string& folder, ListingUse use,
                        Descriptor* opened) {
  if (use != ListingUse::Folders)
    if (HeldListing held = ListingHeld(folder))
      return {.listing = std::move(held)};
  return ListingNotHeld(folder, use, opened);
}

EntryLookup TakeEntry(const std::string& folder, const std::string& component,
                      ListingUse use) {
  ThisThreadLookups().lastFound.reset();
  EntryLookup entry = LookUpEntry(folder, component, use);
  if (entry.outcome == Outcome::Missing && IsShortNameForm(component))
    entry = LookUpShortName(folder, component);
  return entry;
}

namespace {

// The entry the lookup before found, with its descriptors, when it was the
// one of `component` in `folder`; else a lookup of it now. Nothing is
// remembered for the lookup after.
EntryLookup FoundAgainOrTaken(const std::string& folder,
                              const std::string& component, ListingUse use) {
  std::optional<LastFound> last =
      std::exchange(ThisThreadLookups().lastFound, std::nullopt);
  if (last && last->component == component && last->folder == folder)
    return std::move(last->entry);
  last.reset();
  return TakeEntry(folder, component, use);
}

}  // namespace

EntryLookup FindEntry(const std::string& folder, const std::string& component,
                      ListingUse use) {
  std::optional<LastFound> last =
      std::exchange(ThisThreadLookups().lastFound, std::nullopt);
  if (last && last->component == component && last->folder == folder)
    return std::move(last->entry);
  last.reset();
  EntryLookup entry = TakeEntry(folder, component, use);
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
  const Listing& held = **found;
  const ListedEntry entry{.dos = *dosName,
                          .host = hostName == *dosName
                                      ? std::string_view()
                                      : std::string_view(hostName)};
  std::size_t place = held.PlaceOf(entry);
  if (place > 0 && held[place - 1].dosName() == entry.dosName())
    return;
  // The new entry takes the place of one with its DOS name.
  const bool replaces =
      place < held.size() && held[place].dosName() == entry.dosName();
  auto listing = std::make_shared<Listing>();
  for (std::size_t at = 0; at < held.size(); ++at) {
    if (at == place)
      listing->AddSettled(entry);
    if (at != place || !replaces)
      listing->AddSettled(held[at]);
  }
  if (place == held.size())
    listing->AddSettled(entry);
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
  // Its descriptors are none: a folder is looked up without opening it.
  EntryLookup entry =
      TakeEntry(parent.hostPath, path[count - 1], ListingUse::Folders);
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
  NoteParentsChanged(listings);
  listings.parentEntries = 0;
}

void BeginLookups() {
  ThreadLookups& own = ThisThreadLookups();
  own.lastFound.reset();
  own.notes.clear();
  // The listings of folders that are no parents share one room among the
  // threads, so that workers that each read a big folder of files do not
  // each keep it: what the last piece of work read goes too, once over it.
  own.others.TrimTo(
      kOtherEntryRoom / std::max<std::size_t>(
                            1, lookupThreads.load(std::memory_order_relaxed)),
      RecentCache<HeldListing>::Recent::MayGo);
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
    lookupThreads.fetch_add(1, std::memory_order_relaxed);
  }
  const std::uint64_t now = generation.load(std::memory_order_acquire);
  if (own->generation != now) {
    own->generation = now;
    own->lastFound.reset();
    own->others.Clear();
    own->folders.Clear();
    own->lastParent.clear();
    own->lastParentListing.reset();
    own->parentsChanges = 0;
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
  components.reserve(8);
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
  // A file to be read is opened by its lookup, or by the one just before.
  EntryLookup entry =
      operation == HostOperation::OpenInput
          ? FoundAgainOrTaken(folder.hostPath, path.last, ListingUse::Reading)
          : FindEntry(folder.hostPath, path.last, ListingUse::Entries);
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
    if (std::optional<ListedEntry> found = listed->Find(path->last))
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
