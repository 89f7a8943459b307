// SPDX-License-Identifier: MIT
// What the parts of the host file system share: the drive table with its
// lookup caches, and the steps of looking a DOS name up on the host. Only the
// host's own *_posix.cc files include this.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/descriptor.h"
#include "host/failure_number.h"
#include "host/host_errors.h"
#include "host/name_lookup.h"
#include "host/recent_cache.h"

namespace irtall::host {

constexpr int kDriveCount = 26;
constexpr std::size_t kNoDrive = kDriveCount;

struct Drive {
  bool mapped = false;
  bool ready = false;
  std::string root;    // absolute host folder, no trailing '/' but for "/"
  std::string source;  // where the mapping came from, for showing it
  bool image = false;  // unmapped: DOSBox has a disk image there
};

// What a lookup learnt of an entry's kind without following a link.
enum class Kind : unsigned char { Unknown, Folder, File, Other };

// One host entry of a listing under its DOS name, as views of the
// listing's own text: valid while the listing is held.
struct ListedEntry {
  std::string_view dosName() const { return dos; }
  std::string_view hostName() const { return exact() ? dos : host; }
  // Whether the host name is the DOS name as it stands.
  bool exact() const { return host.empty(); }

  std::string_view dos;
  std::string_view host;  // empty when it is the DOS name
  Kind kind = Kind::Unknown;
  // The other host entries with the same DOS name, which lose it to this
  // one; none for nearly every entry.
  const std::vector<std::string>* sharedWith = nullptr;
};

// A host folder's entries that have a DOS name, sorted by it; each DOS name
// appears once, for the host entry that wins it. The names of all entries
// lie in one text, each entry a few bytes beside it, so that a listing holds
// no string of each entry's own: the parent folders of a big board hold a
// hundred thousand entries between them.
class Listing {
 public:
  // Adds a host entry as the folder lists it, before Settle.
  void Add(std::string_view dosName, std::string_view hostName,
           Kind kind = Kind::Unknown);
  // Sorts the entries added by DOS name; of host names with one DOS name
  // the exact one comes first, else they stay in the order they were added
  // (as DOSBox gives the name to the first and short names to the others),
  // and the first keeps the others' host names.
  void Settle();
  // Gives back the room that growing left unused.
  void Shrink() {
    names_.shrink_to_fit();
    slots_.shrink_to_fit();
  }
  // Adds `entry` after the entries held, in the order of a settled listing.
  void AddSettled(const ListedEntry& entry);

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  ListedEntry operator[](std::size_t at) const;
  // The place of the first entry not before `entry` in the order of a
  // settled listing.
  std::size_t PlaceOf(const ListedEntry& entry) const;
  // The entry of `dosName`, when the listing has one.
  std::optional<ListedEntry> Find(std::string_view dosName) const;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ListedEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ListedEntry;

    Iterator(const Listing* listing, std::size_t at)
        : listing_(listing), at_(at) {}
    ListedEntry operator*() const { return (*listing_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) { return {listing_, at_++}; }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const Listing* listing_;
    std::size_t at_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, slots_.size()}; }

 private:
  struct Slot {
    std::uint32_t at;  // of its names in names_, the DOS name first
    std::uint8_t dosLength;
    std::uint8_t hostLength;  // 0 when the host name is the DOS name
    Kind kind;
    // 1 + the place of the host names that share its DOS name in shared_,
    // 0 for none.
    std::uint32_t shared = 0;
  };
  std::string_view DosNameOf(const Slot& slot) const {
    return std::string_view(names_).substr(slot.at, slot.dosLength);
  }
  std::string names_;
  std::vector<Slot> slots_;
  std::vector<std::vector<std::string>> shared_;
};

// What a lookup in a folder is for: to find a folder in it, as the parent of
// area folders is used by every area inside it; to find anything else, as an
// area's own folder is used for its list; or to find a file to be opened for
// reading.
enum class ListingUse { Folders, Entries, Reading };

constexpr std::size_t kListingRoom = 64;
// How many entries the listings of parent folders hold together at most.
constexpr std::size_t kParentEntryRoom = 128 * 1024;
// How many entries the other listings hold together at most: a board whose
// folders hold their files has a few big ones.
constexpr std::size_t kOtherEntryRoom = 32 * 1024;
constexpr std::size_t kFolderRoom = 1024;

// Listings by host folder. The parents of area folders are kept apart, as
// long as their entries fit, so that however the areas of a board take turns
// among them each is read once; they are shared by the lookups of every
// thread, under LookupMutex(). The folders used for one list each are kept
// by each thread for itself (ThreadLookups), only while they are recent. A
// listing, once held, never changes (a new version replaces it), so that a
// lookup may go on reading the one it took while others come and go.
using HeldListing = std::shared_ptr<const Listing>;
struct ListingCache {
  RecentCache<HeldListing> parents{std::numeric_limits<std::size_t>::max()};
  std::size_t parentEntries = 0;
  // The folders of `parents`, sorted, made anew whenever they change.
  std::shared_ptr<const std::vector<std::string>> parentFolders;
  std::vector<std::string> reading;  // parents a thread is reading now
  // Listings read from the host in the run, counted by each thread without
  // the lock; a table set up anew starts again from 0.
  struct Count {
    std::atomic<std::size_t> value{0};
    Count() = default;
    Count(Count&&) noexcept {}
    Count& operator=(Count&&) noexcept {
      value.store(0, std::memory_order_relaxed);
      return *this;
    }
  } reads;
};

struct DriveTable {
  std::array<Drive, kDriveCount> drives;
  bool anyMapped = false;
  std::size_t currentDrive = 'C' - 'A';
  std::string currentDirectory = "\\";
  std::vector<std::string> notes;
  ListingCache listings;
};

// The drive table, set up on first use when InitialiseDrives has not run.
// Its drives stay as set up; its caches are used under LookupMutex().
DriveTable& Table();
std::mutex& LookupMutex();

// ---- Paths on the host ---------------------------------------------------

// kNoDrive for a byte that is no drive letter.
std::size_t DriveIndex(char letter);
std::string JoinPath(std::string_view folder, std::string_view name);
bool IsFolder(const std::string& path);
std::optional<std::string> RealPath(const std::string& path);
// The folder part of a host path, "/" at the top.
std::string FolderOf(const std::string& path);
// How the board's files are opened for reading: O_NONBLOCK keeps a FIFO of
// that name from holding the run.
constexpr int kInputFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// ---- Drives --------------------------------------------------------------

// Whether a mapped drive can be used now; a drive whose folder has gone, or
// come back, starts its lookups afresh.
bool DriveReady(std::size_t drive);
// The failure of using `drive` at all, None when it can be used.
FailureNumber DriveFailure(std::size_t drive);
// A failure on a drive whose folder has vanished is the drive's.
FailureNumber Checked(std::size_t drive, FailureNumber failure);

// ---- Name lookup ---------------------------------------------------------

// The host name's DOS name; none when it cannot have one.
std::optional<std::string> DosNameOf(std::string_view hostName);

struct ListingResult {
  HeldListing listing;
  int error = 0;
};
// The listing of a host folder, from the cache or read now; a folder read
// now stays open in `opened` when it is given.
ListingResult ListingOf(const std::string& folder,
                        ListingUse use = ListingUse::Entries,
                        Descriptor* opened = nullptr);
// The listing of a host folder when it is held; null otherwise.
HeldListing ListingHeld(const std::string& folder);

enum class Outcome { Found, Missing, Failed };

struct EntryLookup {
  Outcome outcome = Outcome::Missing;
  std::string hostName{};
  int error = 0;  // with Failed; ENOENT or ENOTDIR: the folder itself is gone
  Kind kind = Kind::Unknown;  // with Found
  // With Found, for the lookup of a file to be read: the file opened, as the
  // open was the probe of its exact name, or else its folder, opened for the
  // listing that found it. Held no longer than till the lookup right after,
  // so that a folder that goes away between two areas is seen to go.
  Descriptor opened{};
  Descriptor folder{};
};

// The host entry that the DOS name `component` names in `folder`, the entry
// found last remembered for the lookup right after it, which takes over its
// descriptors.
EntryLookup FindEntry(const std::string& folder, const std::string& component,
                      ListingUse use = ListingUse::Entries);
// The same for a caller that uses the entry at once: its descriptors come
// with it, and nothing is remembered for a lookup after.
EntryLookup TakeEntry(const std::string& folder, const std::string& component,
                      ListingUse use);
// What a thread's lookups keep for themselves: the entry found last, for
// the lookup right after it; the notes not yet taken; the listings of the
// folders looked in that are no parents, and host folders by their
// resolved DOS name ("C:\DL\UPL"), the most recent of each; and the parent
// listing used last. Each thread has its own, and a lookup of any thread
// that drops the caches (the host changed under the run) drops them all.
struct LastFound {
  std::string folder;
  std::string component;
  EntryLookup entry;
};
// A host folder by its resolved DOS name, with the notes finding it made.
struct HeldFolder {
  std::string hostPath;
  std::vector<LookupNote> notes;
};
// How the files read lately were found where no listing of their folder
// was held: under the exact name, or else (another spelling, or none).
// Trying the exact name first costs an open that fails for each of the
// others, the listing first three calls more for each exact one: where one
// in five or more had the exact name, it is tried first. Either way gives
// the same entry.
class ReadingsFound {
 public:
  bool ExactFirst() const { return exact_ * 4 >= others_; }
  void Note(bool exact) {
    ++(exact ? exact_ : others_);
    // The recent ones count, the older ever less.
    if (exact_ + others_ >= kWindow) {
      exact_ /= 2;
      others_ /= 2;
    }
  }

 private:
  static constexpr unsigned kWindow = 32;
  unsigned exact_ = 0;
  unsigned others_ = 0;
};

struct ThreadLookups {
  std::uint64_t generation = 0;
  ReadingsFound readings;
  std::optional<LastFound> lastFound;
  std::vector<LookupNote> notes;
  RecentCache<HeldListing> others{kListingRoom};
  RecentCache<HeldFolder> folders{kFolderRoom};
  std::string lastParent;
  HeldListing lastParentListing;
  // The parents held when this thread last looked (sorted), and the count
  // of changes to them then, so that a folder that is none is known so
  // without the lock.
  std::shared_ptr<const std::vector<std::string>> parents;
  std::uint64_t parentsChanges = 0;
};
ThreadLookups& ThisThreadLookups();

// Notes that host names of `folder` share the DOS name
// `dosName`: `taken` wins it, `others` are never found.
void NoteSharedNames(const std::string& folder, std::string_view dosName,
                     const std::string& taken,
                     const std::vector<std::string>& others);
// The host names of `folder` in the order it lists them, "." and ".."
// left out; gives errno.
int ReadHostNames(const std::string& folder, std::vector<std::string>& names);
// The entry that the DOSBox short name `component` (PREFIX~N) names in
// `folder`, where no entry has that name as it stands.
EntryLookup LookUpShortName(const std::string& folder,
                            const std::string& component);
// Our own new entry joins a listing already read.
void NoteCreated(const std::string& folder, const std::string& hostName);

struct FolderLookup {
  Outcome outcome = Outcome::Missing;
  std::string hostPath{};
  int error = 0;
};

// The host folder of the first `count` DOS components of `path`; Missing
// when one is missing or not a folder.
FolderLookup FindFolder(std::size_t drive, const std::vector<std::string>& path,
                        std::size_t count);
// Drops every cached listing and folder.
void ForgetFolders();

// A resolved DOS name taken apart: its drive, folders and last component.
struct DosPath {
  std::size_t drive = kNoDrive;
  std::vector<std::string> folders{};
  std::string last{};  // empty for the root
};

// Takes apart a resolved name (C:\FILES\UTIL\FILES.BBS); nothing for a
// name that resolving could not have made.
std::optional<DosPath> ParseResolvedName(std::string_view name);
// Takes apart the resolved name of a file on a drive that can be used.
FailureNumber ParseFileName(std::string_view resolvedName,
                            std::optional<DosPath>& path);

// Where a resolved name lives: its host folder, and its host name when the
// entry exists.
struct Place {
  std::string folder{};
  std::string hostName{};  // empty when no entry has the name
  FailureNumber failure = FailureNumber::None;
  Kind kind = Kind::Unknown;
  Descriptor opened{};  // as in EntryLookup
  Descriptor folderOpened{};
};

Place FindPlace(const DosPath& path, HostOperation operation);
// The failure of an entry that was looked up but could not be used: when
// its folder has gone since, the path is what is missing.
FailureNumber VanishedFailure(int error, const Place& place,
                              HostOperation operation);

}  // namespace irtall::host
