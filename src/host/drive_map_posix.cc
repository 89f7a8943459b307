// SPDX-License-Identifier: MIT
// The drive map: which host folder each DOS drive letter stands for, and the
// current drive and directory.
#include "host/drive_map.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "host/dos_names.h"
#include "host/dosbox_config.h"
#include "host/drive_tree.h"
#include "host/host_file.h"

namespace irtall::host {

namespace {

DriveTable table;
bool initialised = false;
bool drivesMapped = false;

bool IsLetter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::string AbsoluteFolder(std::string folder, const std::string& base) {
  if (folder.front() != '/')
    folder = JoinPath(base, folder);
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  return folder;
}

// A folder and where its mapping came from.
struct Mapping {
  std::string folder;
  std::string source;
};
using Mappings = std::array<Mapping, kDriveCount>;

// The drives the DOSBox file leaves mounted; a disk image maps nothing.
void MapEmulatorDrives(const EmulatorSetup& emulator, const std::string& file,
                       Mappings& mappings) {
  for (std::size_t drive = 0; drive < kDriveCount; ++drive) {
    const std::optional<EmulatorMount>& mount = emulator.drives[drive];
    if (!mount)
      continue;
    std::string source = file + " line " + std::to_string(mount->line);
    // A disk image stays unmapped, but is told as one.
    if (mount->image)
      table.drives[drive] = {.source = std::move(source), .image = true};
    else
      mappings[drive] = {mount->folder, std::move(source)};
  }
}

// Maps the environment's drives, then `setup`'s over them; relative folders
// are taken from `base`. An empty folder leaves its letter unmapped.
std::optional<std::string> MapDrives(const DriveSetup& setup,
                                     const std::string& base,
                                     Mappings& mappings) {
  for (std::size_t drive = 0; drive < kDriveCount; ++drive) {
    for (int lowerCase = 0; lowerCase < 2; ++lowerCase) {
      std::string variable = "IRTALL_DRIVE_";
      variable += static_cast<char>((lowerCase ? 'a' : 'A') + drive);
      const char* value = std::getenv(variable.c_str());
      if (value != nullptr && *value != '\0') {
        mappings[drive] = {value, variable};
        break;
      }
    }
  }
  for (const auto& [letter, folder] : setup.drives) {
    std::size_t drive = DriveIndex(letter);
    if (drive == kNoDrive)
      return std::string(1, letter) + " is not a drive letter";
    mappings[drive] = {folder, "--drive"};
  }
  for (std::size_t drive = 0; drive < kDriveCount; ++drive) {
    if (mappings[drive].folder.empty())
      continue;
    Drive& entry = table.drives[drive];
    entry.mapped = true;
    entry.root = AbsoluteFolder(mappings[drive].folder, base);
    entry.ready = IsFolder(entry.root);
    entry.source = std::move(mappings[drive].source);
    entry.image = false;
    table.anyMapped = true;
  }
  return std::nullopt;
}

// A home folder as DOSBox finds it: HOME for the user who runs, the
// password database for another.
std::optional<std::string> HomeOf(std::string_view user) {
  if (user.empty()) {
    const char* home = std::getenv("HOME");
    if (home == nullptr)
      return std::nullopt;
    return std::string(home);
  }
  const passwd* entry = getpwnam(std::string(user).c_str());
  if (entry == nullptr || entry->pw_dir == nullptr)
    return std::nullopt;
  return std::string(entry->pw_dir);
}

// Reads the DOSBox file `file`; relative folders in it are taken from
// `start`, or from the file's own folder when `start` is empty.
std::optional<std::string> ReadEmulatorFile(const std::string& file,
                                            const std::string& start,
                                            EmulatorSetup& emulator) {
  // A DOSBox configuration is a few KiB.
  constexpr std::size_t kEmulatorFileLimit = 1024 * 1024;
  HostFileContent content = ReadHostFile(file, kEmulatorFileLimit);
  if (!content.problem.empty())
    return "cannot read the DOSBox configuration " + file + ": " +
           content.problem;
  std::string base = start;
  if (base.empty())
    base = FolderOf(RealPath(file).value_or(file));
  emulator = ReadDosboxSetup(content.bytes, base, HomeOf);
  if (!emulator.hasAutoexec)
    return "the DOSBox configuration " + file +
           " has no [autoexec] section, so it mounts no drive";
  if (emulator.error)
    return file + " line " + std::to_string(emulator.error->line) + ": " +
           emulator.error->text;
  for (const EmulatorNote& note : emulator.notes)
    table.notes.push_back(file + " line " + std::to_string(note.line) + ": " +
                          note.text);
  return std::nullopt;
}

// Makes the drive that the DOSBox file's drive lines leave current, with
// its current directory there.
std::optional<std::string> EnterEmulatorDrive(const EmulatorSetup& emulator,
                                              const std::string& file) {
  std::size_t drive = DriveIndex(emulator.currentDrive);
  if (!table.drives[drive].mapped)
    return file + " line " + std::to_string(emulator.currentDriveLine) +
           " makes " + emulator.currentDrive +
           ": the current drive, which irtall cannot read (a disk image, "
           "DOSBox's own Z: or unmapped); map it with --drive " +
           emulator.currentDrive + ":=<folder>";
  table.currentDrive = drive;
  table.currentDirectory = emulator.directories[drive];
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
    if (!dosName ||
        FindEntry(folder, *dosName, ListingUse::Folders).hostName != hostName)
      return "the working folder " + working + " has no DOS name on drive " +
             static_cast<char>('A' + drive) + ": (\"" + hostName + "\")";
    directory += '\\';
    directory += *dosName;
    folder = JoinPath(folder, hostName);
  }
  table.currentDirectory = directory.empty() ? "\\" : directory;
  return std::nullopt;
}

// Why the working folder lies on no drive, and what would put it on one.
std::string NoDriveHolds(const std::string& working, const DriveSetup& setup,
                         const EmulatorSetup& emulator) {
  std::string problem = "the working folder " + working +
                        " lies on no drive (C: is " +
                        table.drives['C' - 'A'].root + ")";
  const std::string& file = setup.emulatorFile;
  if (file.empty())
    return problem +
           "; map a drive that holds it with IRTALL_DRIVE_<letter>=<folder>";
  if (emulator.currentDrive != '\0')
    return problem + "; leave out --directory to start where the drive and " +
           "cd lines of " + file + " leave the board, or give it a folder " +
           "on one of the drives " + file + " mounts";
  return problem + "; " + file +
         " has no drive line (such as c:) to start the board on: run irtall " +
         "in the board's folder, or give that folder with --directory";
}

}  // namespace

DriveTable& Table() {
  if (!initialised)
    InitialiseDrives({});
  return table;
}

std::mutex& LookupMutex() {
  static std::mutex mutex;
  return mutex;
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
  // The kernel names an open folder in one call, where realpath reads every
  // component of the path as a link.
  int fd = RetryOpen(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  char named[PATH_MAX];
  ssize_t length = readlink(self.c_str(), named, sizeof named);
  close(fd);
  constexpr std::string_view kDeleted = " (deleted)";
  if (length > 0 && static_cast<std::size_t>(length) < sizeof named &&
      named[0] == '/' &&
      !std::string_view(named, static_cast<std::size_t>(length))
           .ends_with(kDeleted))
    return std::string(named, static_cast<std::size_t>(length));
  // No /proc, or a path it cannot name.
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

// Whether a drive's folder is there may change under a run, on any thread
// that looks.
bool DriveReady(std::size_t drive) {
  Drive& entry = table.drives[drive];
  bool ready = IsFolder(entry.root);
  if (std::atomic_ref<bool>(entry.ready).exchange(ready) != ready)
    ForgetFolders();
  return ready;
}

FailureNumber DriveFailure(std::size_t drive) {
  Drive& entry = Table().drives[drive];
  if (!entry.mapped)
    return FailureNumber::DeviceUnavailable;
  if (!std::atomic_ref<bool>(entry.ready).load() && !DriveReady(drive))
    return FailureNumber::DiskNotReady;
  return FailureNumber::None;
}

FailureNumber Checked(std::size_t drive, FailureNumber failure) {
  if (failure != FailureNumber::None && !DriveReady(drive))
    return FailureNumber::DiskNotReady;
  return failure;
}

namespace {

// The folder the run was started in: getcwd names it in one call, with its
// links resolved as the kernel holds it; RealPath where it cannot (a folder
// removed meanwhile, one outside the process's root).
std::optional<std::string> StartingFolder() {
  char named[PATH_MAX];
  if (getcwd(named, sizeof named) != nullptr && named[0] == '/')
    return std::string(named);
  return RealPath(".");
}

}  // namespace

std::optional<std::string> InitialiseDrives(const DriveSetup& setup) {
  initialised = true;
  drivesMapped = false;
  table = DriveTable{};
  // What every thread's lookups kept of the drives before goes too.
  ForgetFolders();
  std::string given = setup.workingFolder.empty() ? "." : setup.workingFolder;
  std::optional<std::string> working =
      setup.workingFolder.empty() ? StartingFolder() : RealPath(given);
  // The folder's own errno: a path past PATH_MAX, a parent that may not be
  // searched.
  int refused = working ? 0 : errno;
  struct stat info;
  if (working && stat(working->c_str(), &info) != 0)
    refused = errno;
  else if (working && !S_ISDIR(info.st_mode))
    refused = ENOTDIR;
  if (refused != 0)
    return "cannot enter the working folder " + given + ": " +
           std::strerror(refused);
  Mappings mappings;
  EmulatorSetup emulator;
  const std::string& file = setup.emulatorFile;
  if (!file.empty()) {
    std::string start = setup.workingFolder.empty() ? "" : *working;
    if (std::optional<std::string> error =
            ReadEmulatorFile(file, start, emulator))
      return error;
    MapEmulatorDrives(emulator, file, mappings);
  }
  if (std::optional<std::string> error = MapDrives(setup, *working, mappings))
    return error;
  drivesMapped = true;
  // The board starts where the DOSBox file leaves it, unless told otherwise.
  if (emulator.currentDrive != '\0' && setup.workingFolder.empty())
    return EnterEmulatorDrive(emulator, file);
  std::size_t drive = kNoDrive;
  std::string below = HoldingDrive(*working, drive);
  if (drive != kNoDrive)
    return EnterDirectory(drive, below, *working);
  if (table.drives['C' - 'A'].mapped)
    return NoDriveHolds(*working, setup, emulator);
  // Unmapped, C: is where the run was started.
  table.drives['C' - 'A'] = {.mapped = true,
                             .ready = true,
                             .root = *working,
                             .source = "the folder irtall runs in"};
  return std::nullopt;
}

bool DrivesMapped() {
  return drivesMapped;
}

const std::vector<std::string>& DriveSetupNotes() {
  return Table().notes;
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

}  // namespace irtall::host
