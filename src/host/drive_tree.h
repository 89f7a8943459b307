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

// One host entry under its DOS name. The two names share one string, the
// host name after the DOS name unless the two are the same, so that an entry
// of 8.3 names needs no allocation of its own: the parent folders of a big
// board hold a hundred thousand entries between them.
class ListedEntry {
 public:
  ListedEntry(std::string_view dosName, std::string_view hostName,
              Kind entryKind = Kind::Unknown);

  std::string_view dosName() const {
    return std::string_view(names_).substr(0, dosLength_);
  }
  std::string_view hostName() const {
    return exact_ ? dosName() : std::string_view(names_).substr(dosLength_);
  }
  // Whether the host name is the DOS name as it stands.
  bool exact() const { return exact_; }

  Kind kind = Kind::Unknown;
  // The other host entries with the same DOS name, which lose it to this
  // one; none for nearly every entry.
  std::unique_ptr<std::vector<std::string>> sharedWith;

 private:
  std::string names_;
  unsigned char dosLength_ = 0;  // a DOS name is at most 12 bytes
  bool exact_ = false;
};

// A host folder's entries that have a DOS name, sorted by it; each DOS name
// appears once, for the host entry that wins it.
using Listing = std::vector<ListedEntry>;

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
  std::vector<std::string> reading;  // parents a thread is reading now
  std::size_t reads = 0;             // listings read from the host in the run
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
struct ThreadLookups {
  std::uint64_t generation = 0;
  std::optional<LastFound> lastFound;
  std::vector<LookupNote> notes;
  RecentCache<HeldListing> others{kListingRoom};
  RecentCache<HeldFolder> folders{kFolderRoom};
  std::string lastParent;
  HeldListing lastParentListing;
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
