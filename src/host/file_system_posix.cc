// SPDX-License-Identifier: MIT
#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "host/dos_names.h"
#include "host/keyboard.h"
#include "host/recent_cache.h"

namespace irtall::host {

namespace {

constexpr int kDriveCount = 26;
constexpr std::size_t kNoDrive = kDriveCount;

struct Drive {
  bool mapped = false;
  bool ready = false;
  std::string root;  // absolute host folder, no trailing '/' but for "/"
};

// What a lookup learnt of an entry's kind without following a link.
enum class Kind : unsigned char { Unknown, Folder, Other };

// One host entry under its DOS name.
struct ListedEntry {
  std::string dosName;
  std::string hostName;
  Kind kind = Kind::Unknown;
};

// A host folder's entries that have a DOS name, sorted by it; each DOS name
// appears once, for the host entry that wins it.
using Listing = std::vector<ListedEntry>;

constexpr std::size_t kListingRoom = 64;
constexpr std::size_t kFolderRoom = 1024;

struct DriveTable {
  std::array<Drive, kDriveCount> drives;
  bool anyMapped = false;
  std::size_t currentDrive = 'C' - 'A';
  std::string currentDirectory = "\\";
  // Listings by host folder, the recent ones kept: a board may hold
  // thousands of areas in one folder, which each area's lookup uses again,
  // and thousands of area folders, each used once.
  RecentCache<Listing> listings{kListingRoom};
  // Host folders by their resolved DOS folder name ("C:\DL\UPL").
  RecentCache<std::string> folders{kFolderRoom};
};

DriveTable table;
bool initialised = false;

DriveTable& Table() {
  if (!initialised)
    InitialiseDrives({});
  return table;
}

bool IsLetter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::size_t DriveIndex(char letter) {
  if (!IsLetter(letter))
    return kNoDrive;
  return static_cast<std::size_t>(DosUpper(letter) - 'A');
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/')
    path += '/';
  path += name;
  return path;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr)
    return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos)
    return "/";
  return path.substr(0, slash);
}

// The host name's DOS name; none when it cannot have one.
std::optional<std::string> DosNameOf(std::string_view hostName) {
  // A backslash is a separator to every DOS name, so no lookup can reach it.
  if (hostName.find('\\') != std::string_view::npos)
    return std::nullopt;
  return FitComponent(hostName, Wildcards::Refused);
}

bool ListingOrder(const ListedEntry& left, const ListedEntry& right) {
  if (left.dosName != right.dosName)
    return left.dosName < right.dosName;
  bool leftExact = left.hostName == left.dosName;
  bool rightExact = right.hostName == right.dosName;
  if (leftExact != rightExact)
    return leftExact;
  return left.hostName < right.hostName;
}

// The kind a listing tells; a link, or a file system that does not say,
// leaves it to be asked.
Kind KindOfType(unsigned char type) {
  if (type == DT_DIR)
    return Kind::Folder;
  if (type == DT_UNKNOWN || type == DT_LNK)
    return Kind::Unknown;
  return Kind::Other;
}

Kind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode))
    return Kind::Folder;
  if (S_ISLNK(mode))
    return Kind::Unknown;
  return Kind::Other;
}

// Reads `folder`; gives errno on failure.
int ReadListing(const std::string& folder, Listing& listing) {
  // The entries straight from the folder: opendir would ask its kind again.
  int fd;
  do {
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return errno;
  alignas(dirent64) char entries[32 * 1024];
  int error = 0;
  for (;;) {
    ssize_t count = getdents64(fd, entries, sizeof entries);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0) {
      error = count < 0 ? errno : 0;
      break;
    }
    for (ssize_t at = 0; at < count;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (std::optional<std::string> dosName = DosNameOf(entry->d_name))
        listing.push_back(
            {std::move(*dosName), entry->d_name, KindOfType(entry->d_type)});
      at += entry->d_reclen;
    }
  }
  close(fd);
  if (error != 0)
    return error;
  std::sort(listing.begin(), listing.end(), ListingOrder);
  auto sameName = [](const ListedEntry& left, const ListedEntry& right) {
    return left.dosName == right.dosName;
  };
  listing.erase(std::unique(listing.begin(), listing.end(), sameName),
                listing.end());
  return 0;
}

struct ListingResult {
  const Listing* listing = nullptr;
  int error = 0;
};

ListingResult ListingOf(const std::string& folder) {
  auto& listings = Table().listings;
  if (const Listing* found = listings.Find(folder))
    return {.listing = found};
  Listing listing;
  if (int error = ReadListing(folder, listing); error != 0)
    return {.error = error};
  return {.listing = &listings.Insert(folder, std::move(listing))};
}

Listing::const_iterator FindListed(const Listing& listing,
                                   std::string_view dosName) {
  auto found =
      std::lower_bound(listing.begin(), listing.end(), dosName,
                       [](const ListedEntry& entry, std::string_view name) {
                         return entry.dosName < name;
                       });
  if (found != listing.end() && found->dosName == dosName)
    return found;
  return listing.end();
}

enum class Outcome { Found, Missing, Failed };

struct EntryLookup {
  Outcome outcome = Outcome::Missing;
  std::string hostName{};
  int error = 0;  // with Failed; ENOENT or ENOTDIR: the folder itself is gone
  Kind kind = Kind::Unknown;  // with Found
};

// The entry found last, for the one lookup of the same name that may follow
// it at once: a list is probed for and then opened.
struct LastFound {
  std::string folder;
  std::string component;
  EntryLookup entry;
};
std::optional<LastFound> lastFound;

EntryLookup FoundListed(const ListedEntry& entry) {
  return {.outcome = Outcome::Found,
          .hostName = entry.hostName,
          .kind = entry.kind};
}

// The host entry that the DOS name `component` names in `folder`.
EntryLookup LookUpEntry(const std::string& folder,
                        const std::string& component) {
  const Listing* listed = Table().listings.Find(folder);
  // A folder listed already answers, its exact names winning as ever.
  if (listed != nullptr) {
    auto found = FindListed(*listed, component);
    if (found != listed->end())
      return FoundListed(*found);
  }
  // The exact name wins, and one lstat finds it without a listing, or when
  // it was made after the folder was listed.
  struct stat info;
  if (lstat(JoinPath(folder, component).c_str(), &info) == 0)
    return {.outcome = Outcome::Found,
            .hostName = component,
            .kind = KindOfMode(info.st_mode)};
  if (errno != ENOENT)
    return {.outcome = Outcome::Failed, .error = errno};
  if (listed != nullptr)
    return {.outcome = Outcome::Missing};
  ListingResult read = ListingOf(folder);
  if (read.listing == nullptr)
    return {.outcome = Outcome::Failed, .error = read.error};
  auto found = FindListed(*read.listing, component);
  if (found == read.listing->end())
    return {.outcome = Outcome::Missing};
  return FoundListed(*found);
}

// The same, the entry found last remembered for the lookup right after it.
EntryLookup FindEntry(const std::string& folder, const std::string& component) {
  std::optional<LastFound> last = std::exchange(lastFound, std::nullopt);
  if (last && last->component == component && last->folder == folder)
    return last->entry;
  EntryLookup entry = LookUpEntry(folder, component);
  if (entry.outcome == Outcome::Found)
    lastFound = LastFound{folder, component, entry};
  return entry;
}

// Our own new entry joins a listing already read.
void NoteCreated(const std::string& folder, const std::string& hostName) {
  lastFound.reset();
  Listing* found = Table().listings.Find(folder);
  std::optional<std::string> dosName = DosNameOf(hostName);
  if (found == nullptr || !dosName)
    return;
  Listing& listing = *found;
  ListedEntry entry{std::move(*dosName), hostName};
  auto place =
      std::lower_bound(listing.begin(), listing.end(), entry, ListingOrder);
  if (place != listing.begin() && std::prev(place)->dosName == entry.dosName)
    return;
  if (place != listing.end() && place->dosName == entry.dosName)
    *place = std::move(entry);
  else
    listing.insert(place, std::move(entry));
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

struct FolderLookup {
  Outcome outcome = Outcome::Missing;
  std::string hostPath{};
  int error = 0;
};

// The host folder of the first `count` DOS components of `path`; Missing
// when one is missing or not a folder.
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
  EntryLookup entry = FindEntry(parent.hostPath, path[count - 1]);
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
  table.listings.Clear();
  table.folders.Clear();
  lastFound.reset();
}

// Whether a mapped drive can be used now; a drive whose folder has gone, or
// come back, starts its lookups afresh.
bool DriveReady(std::size_t drive) {
  Drive& entry = table.drives[drive];
  bool ready = IsFolder(entry.root);
  if (ready != entry.ready)
    ForgetFolders();
  entry.ready = ready;
  return ready;
}

// The failure of using `drive` at all, None when it can be used.
FailureNumber DriveFailure(std::size_t drive) {
  const Drive& entry = Table().drives[drive];
  if (!entry.mapped)
    return FailureNumber::DeviceUnavailable;
  if (!entry.ready && !DriveReady(drive))
    return FailureNumber::DiskNotReady;
  return FailureNumber::None;
}

// A failure on a drive whose folder has vanished is the drive's.
FailureNumber Checked(std::size_t drive, FailureNumber failure) {
  if (failure != FailureNumber::None && !DriveReady(drive))
    return FailureNumber::DiskNotReady;
  return failure;
}

FailureNumber FolderFailure(int error, HostOperation operation) {
  if (error == ENOENT || error == ENOTDIR)
    return FailureNumber::PathNotFound;
  return FailureForErrno(error, operation);
}

// A resolved DOS name taken apart: its drive, folders and last component.
struct DosPath {
  std::size_t drive = kNoDrive;
  std::vector<std::string> folders{};
  std::string last{};  // empty for the root
};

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

// Takes apart the resolved name of a file on a drive that can be used.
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

// Where a resolved name lives: its host folder, and its host name when the
// entry exists.
struct Place {
  std::string folder{};
  std::string hostName{};  // empty when no entry has the name
  FailureNumber failure = FailureNumber::None;
};

Place FindPlace(const DosPath& path, HostOperation operation) {
  FolderLookup folder =
      FindFolder(path.drive, path.folders, path.folders.size());
  if (folder.outcome == Outcome::Missing)
    return {.failure = FailureNumber::PathNotFound};
  if (folder.outcome == Outcome::Failed)
    return {.failure = FolderFailure(folder.error, operation)};
  EntryLookup entry = FindEntry(folder.hostPath, path.last);
  if (entry.outcome == Outcome::Failed)
    return {.failure = FolderFailure(entry.error, operation)};
  if (entry.outcome == Outcome::Missing && !IsFolder(folder.hostPath)) {
    // The folder went away after it was looked up.
    ForgetFolders();
    return {.failure = FailureNumber::PathNotFound};
  }
  return {.folder = std::move(folder.hostPath),
          .hostName = std::move(entry.hostName)};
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

int RetryOpen(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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
  } else if (search.drive == table.currentDrive) {
    std::string_view directory = table.currentDirectory;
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
        return FormMatches(patternForm, EntryForm(entry.dosName));
      });
}

// Looks for `pattern`, wildcards and all, in `folder`.
EntryLookup SearchFolder(const std::string& folder, const std::string& pattern,
                         bool holdsDotEntries) {
  if (pattern.find_first_of("*?") == std::string::npos)
    return FindEntry(folder, pattern);
  ListingResult read = ListingOf(folder);
  if (read.listing == nullptr)
    return {.outcome = Outcome::Failed, .error = read.error};
  if (AnyMatch(*read.listing, pattern, holdsDotEntries))
    return {.outcome = Outcome::Found};
  return {};
}

// ---- Input handles -------------------------------------------------------

// An input file's size when it was opened, and how far it has been read. A
// read that gives less than it was asked for, ending exactly at that size,
// has met the end of the file: the read that would only say so is spared.
struct InputHandle {
  bool open = false;
  bool ended = false;
  off_t size = 0;
  off_t offset = 0;
};

std::vector<InputHandle> inputHandles;

void NoteOpenInput(int fd, off_t size) {
  auto index = static_cast<std::size_t>(fd);
  if (index >= inputHandles.size())
    inputHandles.resize(index + 1);
  inputHandles[index] = {.open = true, .size = size};
}

InputHandle* OpenInput(int fd) {
  auto index = static_cast<std::size_t>(fd);
  if (fd < 0 || index >= inputHandles.size() || !inputHandles[index].open)
    return nullptr;
  return &inputHandles[index];
}

// ---- Replacement slots ---------------------------------------------------

constexpr std::size_t kSlotCount = 8;
constexpr std::size_t kPathCapacity = PATH_MAX;

struct Slot {
  // The signal handler reads only `held` and `temporaryPath`.
  volatile std::sig_atomic_t held = 0;
  int fd = -1;
  char temporaryPath[kPathCapacity] = {};
  char finalPath[kPathCapacity] = {};
  std::string folder;   // host folder of the final file
  std::string newName;  // the host name made, when the file is new
};

std::array<Slot, kSlotCount> slots;

bool CopyPath(const std::string& path, char (&buffer)[kPathCapacity]) {
  if (path.size() >= kPathCapacity)
    return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

Slot* HeldSlot(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= kSlotCount)
    return nullptr;
  Slot& entry = slots[static_cast<std::size_t>(slot)];
  return entry.held ? &entry : nullptr;
}

void ReleaseSlot(Slot& slot) {
  slot.held = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.fd = -1;
  slot.folder.clear();
  slot.newName.clear();
}

// What an existing bulletin is replaced through: the file itself, or the
// file a symbolic link names, which keeps the link.
struct ReplaceTarget {
  std::string path{};
  mode_t mode = 0666;
  bool existing = false;
  uid_t owner = 0;
  gid_t group = 0;
  FailureNumber failure = FailureNumber::None;
};

// The target of the existing entry `path`; not `existing` when the entry has
// gone since its folder was listed.
ReplaceTarget ExistingTarget(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 && errno == ENOENT)
    return {};
  std::optional<std::string> target = RealPath(path);
  if (!target)
    return {.failure = FailureForErrno(errno, HostOperation::Create)};
  if (stat(target->c_str(), &info) != 0)
    return {.failure = FailureForErrno(errno, HostOperation::OpenOutput)};
  // No write bit at all is DOS's read-only attribute, even to root.
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0)
    return {.failure = FailureNumber::PathFileAccessError};
  if (access(target->c_str(), W_OK) != 0)
    return {.failure = FailureForErrno(errno, HostOperation::OpenOutput)};
  return {.path = std::move(*target),
          .mode = static_cast<mode_t>(info.st_mode & 0777),
          .existing = true,
          .owner = info.st_uid,
          .group = info.st_gid};
}

// What the bulletin `dosName` in `place` is replaced through.
ReplaceTarget TargetFor(const Place& place, const std::string& dosName) {
  if (!place.hostName.empty()) {
    ReplaceTarget target =
        ExistingTarget(JoinPath(place.folder, place.hostName));
    if (target.existing || target.failure != FailureNumber::None)
      return target;
  }
  // A new bulletin gets its DOS name as written.
  return {.path = JoinPath(place.folder, dosName)};
}

// Creates the temporary file beside `target` for `slot`; gives errno.
int CreateTemporary(Slot& slot, const ReplaceTarget& target,
                    std::string_view dosName) {
  std::string folder = FolderOf(target.path);
  std::string stem =
      ".irtall-" + std::string(dosName) + "-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path =
        JoinPath(folder, stem + std::to_string(attempt) + ".tmp");
    slot.held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!CopyPath(path, slot.temporaryPath))
      return ENAMETOOLONG;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.held = 1;
    slot.fd = RetryOpen(slot.temporaryPath,
                        O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, target.mode);
    if (slot.fd >= 0)
      return 0;
    slot.held = 0;
    if (errno != EEXIST)
      return errno;
  }
  return EEXIST;
}

// Gives the new file the old one's mode and, when we may, its owner.
void CopyAttributes(int fd, const ReplaceTarget& target) {
  if (!target.existing)
    return;
  // The umask narrowed the mode given to open.
  (void)fchmod(fd, target.mode);
  if (target.owner != geteuid() || target.group != getegid())
    (void)fchown(fd, target.owner, target.group);
}

FailureNumber SyncFolder(const std::string& folder) {
  int fd = RetryOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return FailureForErrno(errno, HostOperation::Close);
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  int error = result != 0 ? errno : 0;
  close(fd);
  // Some file systems cannot sync a folder; the rename stands all the same.
  if (error == 0 || error == EINVAL || error == EROFS)
    return FailureNumber::None;
  return FailureForErrno(error, HostOperation::Close);
}

void RemoveTemporaryFiles(int signalNumber) {
  for (const Slot& slot : slots)
    if (slot.held)
      unlink(slot.temporaryPath);
  RestoreTerminal();
  _exit(128 + signalNumber);
}

// ---- The drive map -------------------------------------------------------

std::string AbsoluteFolder(std::string folder, const std::string& base) {
  if (folder.front() != '/')
    folder = JoinPath(base, folder);
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

// Maps the environment's drives, then `setup`'s over them; relative folders
// are taken from `base`. An empty folder leaves its letter unmapped.
std::optional<std::string> MapDrives(const DriveSetup& setup,
                                     const std::string& base) {
  std::array<std::string, kDriveCount> folders;
  for (std::size_t drive = 0; drive < kDriveCount; ++drive) {
    for (int lowerCase = 0; lowerCase < 2; ++lowerCase) {
      std::string variable = "IRTALL_DRIVE_";
      variable += static_cast<char>((lowerCase ? 'a' : 'A') + drive);
      const char* value = std::getenv(variable.c_str());
      if (value != nullptr && *value != '\0') {
        folders[drive] = value;
        break;
      }
    }
  }
  for (const auto& [letter, folder] : setup.drives) {
    std::size_t drive = DriveIndex(letter);
    if (drive == kNoDrive)
      return std::string(1, letter) + " is not a drive letter";
    folders[drive] = folder;
  }
  for (std::size_t drive = 0; drive < kDriveCount; ++drive) {
    if (folders[drive].empty())
      continue;
    Drive& entry = table.drives[drive];
    entry.mapped = true;
    entry.root = AbsoluteFolder(folders[drive], base);
    entry.ready = IsFolder(entry.root);
    table.anyMapped = true;
  }
  return std::nullopt;
}

bool Holds(std::string_view folder, std::string_view path) {
  if (path.substr(0, folder.size()) != folder)
    return false;
  return folder == "/" || path.size() == folder.size() ||
         path[folder.size()] == '/';
}

// Sets `drive` to the mapped drive whose folder holds `working` most
// closely and gives the rest of the path; kNoDrive when none holds it.
std::string HoldingDrive(const std::string& working, std::size_t& drive) {
  std::string below;
  std::size_t deepest = 0;
  for (std::size_t candidate = 0; candidate < kDriveCount; ++candidate) {
    const Drive& entry = table.drives[candidate];
    if (!entry.mapped || !entry.ready)
      continue;
    std::optional<std::string> root = RealPath(entry.root);
    if (!root || !Holds(*root, working))
      continue;
    if (drive == kNoDrive || root->size() > deepest) {
      drive = candidate;
      deepest = root->size();
      below = working.substr(root->size());
    }
  }
  return below;
}

// Makes `drive` current, with the DOS form of the host path `below` its
// root as its directory.
std::optional<std::string> EnterDirectory(std::size_t drive,
                                          std::string_view below,
                                          const std::string& working) {
  table.currentDrive = drive;
  std::string folder = table.drives[drive].root;
  std::string directory;
  std::size_t start = 0;
  while (start < below.size()) {
    std::size_t end = std::min(below.find('/', start), below.size());
    std::string hostName(below.substr(start, end - start));
    start = end + 1;
    if (hostName.empty())
      continue;
    std::optional<std::string> dosName = DosNameOf(hostName);
    // The DOS name must lead back to this folder, not to a sibling.
    if (!dosName || FindEntry(folder, *dosName).hostName != hostName)
      return "the working folder " + working + " has no DOS name on drive " +
             static_cast<char>('A' + drive) + ": (\"" + hostName + "\")";
    directory += '\\';
    directory += *dosName;
    folder = JoinPath(folder, hostName);
  }
  table.currentDirectory = directory.empty() ? "\\" : directory;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> InitialiseDrives(const DriveSetup& setup) {
  initialised = true;
  table = DriveTable{};
  std::string given = setup.workingFolder.empty() ? "." : setup.workingFolder;
  std::optional<std::string> working = RealPath(given);
  if (!working || !IsFolder(*working)) {
    const char* reason =
        working ? std::strerror(ENOTDIR) : std::strerror(errno);
    return "cannot enter the working folder " + given + ": " + reason;
  }
  if (std::optional<std::string> error = MapDrives(setup, *working))
    return error;
  std::size_t drive = kNoDrive;
  std::string below = HoldingDrive(*working, drive);
  if (drive != kNoDrive)
    return EnterDirectory(drive, below, *working);
  if (table.drives['C' - 'A'].mapped)
    return "the working folder " + *working + " lies on no drive (C: is " +
           table.drives['C' - 'A'].root +
           "); map a drive that holds it with IRTALL_DRIVE_<letter>=<folder>";
  // Unmapped, C: is where the run was started.
  table.drives['C' - 'A'] = {.mapped = true, .ready = true, .root = *working};
  return std::nullopt;
}

char CurrentDrive() {
  return static_cast<char>('A' + Table().currentDrive);
}

std::string CurrentDirectory(char drive) {
  DriveTable& drives = Table();
  if (DriveIndex(drive) == drives.currentDrive)
    return drives.currentDirectory;
  return "\\";
}

bool AnyDriveMapped() {
  return Table().anyMapped;
}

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
  if (entry.outcome == Outcome::Failed && entry.error != ENOENT &&
      entry.error != ENOTDIR)
    return {.failure = Checked(
                drive, FailureForErrno(entry.error, HostOperation::OpenInput))};
  // Not found, unless the drive's folder has gone.
  if (!DriveReady(drive))
    return {.failure = FailureNumber::DiskNotReady};
  return {};
}

OpenResult OpenForReading(std::string_view resolvedName) {
  std::optional<DosPath> path;
  if (FailureNumber failure = ParseFileName(resolvedName, path);
      failure != FailureNumber::None)
    return {.failure = failure};
  Place place = FindPlace(*path, HostOperation::OpenInput);
  if (place.failure == FailureNumber::None && place.hostName.empty())
    place.failure = FailureNumber::FileNotFound;
  if (place.failure != FailureNumber::None)
    return {.failure = Checked(path->drive, place.failure)};
  // O_NONBLOCK keeps a FIFO of that name from holding the run.
  int fd = RetryOpen(JoinPath(place.folder, place.hostName).c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return {.failure = Checked(
                path->drive,
                VanishedFailure(errno, place, HostOperation::OpenInput))};
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return {.failure = FailureNumber::PathFileAccessError};
  }
  NoteOpenInput(fd, info.st_size);
  return {.handle = fd};
}

IoResult ReadHandle(int handle, char* buffer, std::size_t size) {
  InputHandle* input = OpenInput(handle);
  if (input != nullptr && input->ended)
    return {};
  ssize_t count;
  do {
    count = read(handle, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0)
    return {.failure = FailureForErrno(errno, HostOperation::Read)};
  if (input != nullptr && count > 0) {
    input->offset += count;
    input->ended =
        static_cast<std::size_t>(count) < size && input->offset == input->size;
  }
  return {.count = static_cast<std::size_t>(count)};
}

FailureNumber CloseHandle(int handle) {
  if (InputHandle* input = OpenInput(handle))
    *input = InputHandle{};
  // Linux frees the handle even when close is interrupted.
  if (close(handle) != 0 && errno != EINTR)
    return FailureForErrno(errno, HostOperation::Close);
  return FailureNumber::None;
}

ReplacementResult BeginReplacement(std::string_view resolvedName) {
  std::optional<DosPath> path;
  if (FailureNumber failure = ParseFileName(resolvedName, path);
      failure != FailureNumber::None)
    return {.failure = failure};
  auto free = std::find_if(slots.begin(), slots.end(),
                           [](const Slot& slot) { return !slot.held; });
  if (free == slots.end())
    return {.failure = FailureNumber::TooManyFiles};
  Place place = FindPlace(*path, HostOperation::OpenOutput);
  if (place.failure != FailureNumber::None)
    return {.failure = Checked(path->drive, place.failure)};
  ReplaceTarget target = TargetFor(place, path->last);
  if (target.failure != FailureNumber::None)
    return {.failure = Checked(path->drive, target.failure)};
  if (!CopyPath(target.path, free->finalPath))
    return {.failure = FailureForErrno(ENAMETOOLONG, HostOperation::Create)};
  if (int error = CreateTemporary(*free, target, path->last); error != 0) {
    ReleaseSlot(*free);
    return {.failure =
                Checked(path->drive,
                        VanishedFailure(error, place, HostOperation::Create))};
  }
  CopyAttributes(free->fd, target);
  free->folder = FolderOf(target.path);
  free->newName = target.existing ? "" : path->last;
  return {.slot = static_cast<int>(free - slots.begin())};
}

IoResult WriteReplacement(int slot, const char* data, std::size_t size) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || entry->fd < 0)
    return {.failure = FailureNumber::BadFileNameOrNumber};
  std::size_t written = 0;
  while (written < size) {
    ssize_t count = write(entry->fd, data + written, size - written);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0) {
      // After part of the bytes, a full disk is a short write.
      if (written > 0 && (errno == ENOSPC || errno == EDQUOT))
        break;
      return {.count = written,
              .failure = FailureForErrno(errno, HostOperation::Write)};
    }
    if (count == 0)
      break;
    written += static_cast<std::size_t>(count);
  }
  return {.count = written};
}

FailureNumber FinishReplacement(int slot) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr || entry->fd < 0)
    return FailureNumber::BadFileNameOrNumber;
  int result;
  do {
    result = fsync(entry->fd);
  } while (result != 0 && errno == EINTR);
  int error = result != 0 && errno != EINVAL ? errno : 0;
  if (close(entry->fd) != 0 && errno != EINTR && error == 0)
    error = errno;
  entry->fd = -1;
  if (error != 0)
    return FailureForErrno(error, HostOperation::Write);
  return FailureNumber::None;
}

namespace {

// How a finished temporary file took its bulletin's place.
enum class Placed { Swapped, Created, Renamed };

// Puts the temporary file of `entry` in its bulletin's place. An existing
// bulletin is swapped with it, so that the old one can be put back while the
// other bulletins of the run are placed.
FailureNumber PlaceReplacement(Slot& entry, Placed& placed) {
  struct stat status {};
  if (lstat(entry.finalPath, &status) == 0 && !S_ISREG(status.st_mode))
    return FailureNumber::PathFileAccessError;
  int error = 0;
  // Another run may put a bulletin in place between the two tries; the swap
  // is then tried again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (renameat2(AT_FDCWD, entry.temporaryPath, AT_FDCWD, entry.finalPath,
                  RENAME_EXCHANGE) == 0) {
      placed = Placed::Swapped;
      return FailureNumber::None;
    }
    error = errno;
    if (error != ENOENT)
      break;
    if (renameat2(AT_FDCWD, entry.temporaryPath, AT_FDCWD, entry.finalPath,
                  RENAME_NOREPLACE) == 0) {
      placed = Placed::Created;
      return FailureNumber::None;
    }
    error = errno;
    if (error != EEXIST)
      break;
  }
  // A file system that cannot swap still renames, without a way back.
  if (error == EINVAL || error == ENOSYS) {
    if (rename(entry.temporaryPath, entry.finalPath) == 0) {
      placed = Placed::Renamed;
      return FailureNumber::None;
    }
    error = errno;
  }
  return FailureForErrno(error, HostOperation::Create);
}

// Puts the old bulletin back, or takes a new one away again.
void UndoPlacement(Slot& entry, Placed placed) {
  if (placed == Placed::Swapped)
    renameat2(AT_FDCWD, entry.temporaryPath, AT_FDCWD, entry.finalPath,
              RENAME_EXCHANGE);
  else if (placed == Placed::Created)
    rename(entry.finalPath, entry.temporaryPath);
}

}  // namespace

FailureNumber CommitReplacements(const std::vector<int>& slotNumbers) {
  std::vector<Slot*> entries;
  FailureNumber failure = FailureNumber::None;
  for (int slot : slotNumbers) {
    Slot* entry = HeldSlot(slot);
    if (entry == nullptr) {
      failure = FailureNumber::BadFileNameOrNumber;
      continue;
    }
    entries.push_back(entry);
    if (entry->fd >= 0 && failure == FailureNumber::None)
      failure = FinishReplacement(slot);
  }
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < entries.size() && failure == FailureNumber::None;
       ++i) {
    Placed how = Placed::Renamed;
    failure = PlaceReplacement(*entries[i], how);
    if (failure == FailureNumber::None)
      placed.push_back(how);
  }
  if (failure != FailureNumber::None) {
    // All or nothing: the bulletins placed so far give way to the old ones.
    for (std::size_t i = placed.size(); i-- > 0;)
      UndoPlacement(*entries[i], placed[i]);
    for (Slot* entry : entries) {
      if (entry->fd >= 0)
        close(entry->fd);
      unlink(entry->temporaryPath);
      ReleaseSlot(*entry);
    }
    return failure;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Slot& entry = *entries[i];
    // A swapped temporary file now holds the old bulletin.
    if (placed[i] == Placed::Swapped)
      unlink(entry.temporaryPath);
    std::string folder = std::move(entry.folder);
    if (!entry.newName.empty())
      NoteCreated(folder, entry.newName);
    ReleaseSlot(entry);
    // The bulletins are in place; a folder that cannot be synced does not
    // undo that.
    (void)SyncFolder(folder);
  }
  return FailureNumber::None;
}

void AbandonReplacement(int slot) {
  Slot* entry = HeldSlot(slot);
  if (entry == nullptr)
    return;
  if (entry->fd >= 0)
    close(entry->fd);
  unlink(entry->temporaryPath);
  ReleaseSlot(*entry);
}

void InstallSignalCleanup() {
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryFiles;
  sigfillset(&action.sa_mask);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous = {};
    sigaction(signalNumber, &action, &previous);
    // A signal ignored when we started (nohup, a background job) stays so.
    if (previous.sa_handler == SIG_IGN)
      sigaction(signalNumber, &previous, nullptr);
  }
}

namespace {

sigset_t heldSignals;

}  // namespace

void HoldSignals() {
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&stopping, signalNumber);
  sigprocmask(SIG_BLOCK, &stopping, &heldSignals);
}

void ReleaseSignals() {
  sigprocmask(SIG_SETMASK, &heldSignals, nullptr);
}

}  // namespace irtall::host
