// SPDX-License-Identifier: MIT
// Name resolution and the existence probe over arbitrary names. Resolution
// is checked for the form of what it gives and for the rewrites that must
// not change it; the probe is checked against opening the same name in a
// small fixed board.
//
// Input: one byte choosing the current folder, then the name.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "host/drive_map.h"
#include "support/failure.h"
#include "support/file_names.h"
#include "support/files.h"
#include "support/text_input.h"

namespace {

using namespace irtall;
using support::FailureNumber;
using support::ResolvedName;

// Checks name resolution and the existence probe against rules that hold for whatever name the
// fuzzer supplies. The board is made once, before the first input, and later inputs only read it.
// An input first goes through ResolveNameAgainst with a chosen drive and directory, where
// CheckForm and CheckRewrites judge the result. Then the file services are reset onto the board,
// ResolveName must agree with ResolveNameAgainst for the current folder, and the probe's answer is
// compared with what opening gives.
constexpr std::string_view kRefusedBytes = "\"+,:;<=>[]|*?/";

std::string board;

// The board mixes names of the 8.3 form with longer ones, folders, one of them named like a list,
// links and a pipe. It needs a folder without these names, since mkfifo and create_symlink fail on
// a name that exists.
void MakeBoard() {
  board = fuzz::ScratchFolder() + "/board";
  for (const char* file :
       {"AREAS/FAREA1.BBS", "files.bbs", "Mixed.Txt", "LONGFILENAME",
        "LONGFILENAME.TEXT", "with space.txt", "sub/FILES.BBS",
        "sub/deeper/X.Y", "sub/deeper/lower.case"})
    fuzz::WriteBytes(board + "/" + file, "X\r\n");
  std::filesystem::create_directories(board + "/DISPLAY");
  std::filesystem::create_directories(board + "/DIR/FILES.BBS");
  // Opening a pipe for reading normally waits for a writer, so an open that did not guard against
  // this would hang the run.
  if (mkfifo((board + "/PIPE").c_str(), 0600) != 0)
    fuzz::Fail("mkfifo failed");
  // A relative link target counts from the folder that holds the link, so this one points inside
  // the board.
  std::filesystem::create_symlink("AREAS/FAREA1.BBS", board + "/LINK.TXT");
  std::filesystem::create_directory_symlink("sub", board + "/SUBLINK");
}

std::string Show(std::string_view name, const ResolvedName& resolved) {
  return "\"" + fuzz::Printable(name) + "\" gives " +
         (resolved.failure == FailureNumber::None
              ? "\"" + fuzz::Printable(resolved.name) + "\""
              : "failure " +
                    std::to_string(static_cast<int>(resolved.failure)));
}

// The name is compared on failure too, so two refusals match only if they leave the same text
// behind.
bool Same(const ResolvedName& a, const ResolvedName& b) {
  return a.failure == b.failure && a.name == b.name;
}

// Accepts one path component in upper-case 8.3 form: "FILES.BBS" fits with 5 and 3 characters,
// "LONGFILENAME" has 12 before any point and does not. A blank is accepted.
bool FitsTheForm(std::string_view component) {
  if (component.empty() || component == "." || component == "..")
    return false;
  std::size_t dot = component.find('.');
  if (dot == 0)
    return false;
  std::string_view stem = component.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? "" : component.substr(dot + 1);
  if (stem.size() > 8 || extension.size() > 3 ||
      extension.find('.') != std::string_view::npos)
    return false;
  for (char byte : component) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and fail the
    // test for control codes.
    auto code = static_cast<unsigned char>(byte);
    if (code < 0x20 || (byte >= 'a' && byte <= 'z') || byte == '\\' ||
        kRefusedBytes.find(byte) != std::string_view::npos)
      return false;
  }
  return true;
}

void CheckForm(std::string_view name, const ResolvedName& resolved) {
  std::string detail = Show(name, resolved);
  if (name.empty()) {
    IRTALL_FUZZ_CHECK(resolved.failure == FailureNumber::BadFileNameOrNumber,
                      detail);
    return;
  }
  IRTALL_FUZZ_CHECK(resolved.failure == FailureNumber::None ||
                        resolved.failure == FailureNumber::BadFileName,
                    detail);
  if (resolved.failure != FailureNumber::None)
    return;
  const std::string& text = resolved.name;
  IRTALL_FUZZ_CHECK(text.size() >= 3 && text.size() <= 128 && text[0] >= 'A' &&
                        text[0] <= 'Z' && text[1] == ':' && text[2] == '\\',
                    detail);
  // A bare root such as "C:\" has no components to check.
  if (text.size() == 3)
    return;
  // Running while start <= size makes a trailing backslash fail: "C:\A\" has size 5, the second
  // step starts at 5, and the empty component there does not fit.
  for (std::size_t start = 3; start <= text.size();) {
    std::size_t end = std::min(text.find('\\', start), text.size());
    IRTALL_FUZZ_CHECK(FitsTheForm(text.substr(start, end - start)), detail);
    start = end + 1;
  }
}

// Changes ASCII letters alone, whatever the locale; other bytes stay as they are.
std::string Upper(std::string_view name) {
  std::string upper(name);
  for (char& byte : upper)
    if (byte >= 'a' && byte <= 'z')
      byte = static_cast<char>(byte - 'a' + 'A');
  return upper;
}

bool IsLetter(char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// Rewrites of a name that name the same file.
void CheckRewrites(std::string_view name, char drive,
                   const std::string& directory, const ResolvedName& resolved) {
  // Rewrites are resolved against the same drive and directory as the original, so a difference
  // can come only from the rewrite.
  auto resolve = [&](std::string_view other) {
    return support::ResolveNameAgainst(other, drive, directory);
  };
  std::string detail = Show(name, resolved);
  IRTALL_FUZZ_CHECK(Same(resolve(Upper(name)), resolved),
                    "upper case: " + detail);
  std::string backslashes(name);
  std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
  IRTALL_FUZZ_CHECK(Same(resolve(backslashes), resolved), "slashes: " + detail);
  if (resolved.failure == FailureNumber::None)
    IRTALL_FUZZ_CHECK(Same(resolve(resolved.name), resolved),
                      "resolved again: " + detail);

  bool hasDrive = name.size() >= 2 && name[1] == ':' && IsLetter(name[0]);
  std::string_view path = hasDrive ? name.substr(2) : name;
  // The remaining rewrites put a folder in front of the path, which keeps the meaning only for a
  // relative, non-empty one.
  if (path.empty() || path.front() == '\\' || path.front() == '/')
    return;
  char letter = hasDrive ? Upper(name.substr(0, 1))[0] : drive;
  // `directory` belongs to `drive`; on another drive a relative name counts from the root. With
  // drive C and "\HOST", "x" becomes "C:\HOST\x" but "d:x" becomes "D:\x".
  std::string folder = letter == drive ? directory : "\\";
  if (folder != "\\")
    folder += '\\';
  std::string absolute =
      std::string(1, letter) + ":" + folder + std::string(path);
  IRTALL_FUZZ_CHECK(
      Same(resolve(absolute), resolved),
      "made absolute as " + fuzz::Printable(absolute) + ": " + detail);
  // With a drive letter in the name, a prefix would leave the colon in the middle of the path.
  if (!hasDrive) {
    IRTALL_FUZZ_CHECK(Same(resolve(".\\" + std::string(path)), resolved),
                      "after .\\: " + detail);
    // The board has no folder OTHER, so the pair has to cancel out in the text alone.
    IRTALL_FUZZ_CHECK(
        Same(resolve("OTHER\\..\\" + std::string(path)), resolved),
        "after OTHER\\..\\: " + detail);
  }
}

// What opening `name` for input gives; the file is closed again.
FailureNumber OpenOutcome(std::string_view name) {
  try {
    support::OpenForInput(name, 1);
  } catch (const support::RaisedFailure& failure) {
    return failure.number();
  }
  support::CloseFile(1);
  return FailureNumber::None;
}

// The probe must answer 0 or 1 without raising, even for a name that resolution refuses. If the
// name resolves, the open must fit the answer.
void CheckProbeAgainstOpen(std::string_view name) {
  int found = -1;
  try {
    found = support::EntryExists(name);
  } catch (const support::RaisedFailure& failure) {
    fuzz::Fail("the probe failed on a drive that is ready",
               "\"" + fuzz::Printable(name) + "\": failure " +
                   std::to_string(static_cast<int>(failure.number())));
  }
  IRTALL_FUZZ_CHECK(found == 0 || found == 1, fuzz::Printable(name));
  std::string resolved;
  try {
    resolved = support::ResolveName(name);
  } catch (const support::RaisedFailure&) {
    return;  // the probe alone sees names that opening refuses
  }
  FailureNumber opened = OpenOutcome(name);
  if (opened != FailureNumber::None)
    fuzz::CheckKnownFailure(opened, "OpenForInput");
  std::string detail = "\"" + fuzz::Printable(name) + "\": probe " +
                       std::to_string(found) + ", open gives " +
                       std::to_string(static_cast<int>(opened));
  // An entry that exists may still be refused as a file, hence the access error. For one not
  // found, the resolved drive letter and length decide which failure is due: "D:\X" must give
  // DeviceUnavailable, "C:\" the access error, and other C: names a missing file or path.
  if (found == 1)
    IRTALL_FUZZ_CHECK(opened == FailureNumber::None ||
                          opened == FailureNumber::PathFileAccessError,
                      detail);
  else if (resolved[0] != 'C')  // only C: is mapped
    IRTALL_FUZZ_CHECK(opened == FailureNumber::DeviceUnavailable, detail);
  else if (resolved.size() == 3)  // a root has no entry, and is no file
    IRTALL_FUZZ_CHECK(opened == FailureNumber::PathFileAccessError, detail);
  else
    IRTALL_FUZZ_CHECK(opened == FailureNumber::FileNotFound ||
                          opened == FailureNumber::PathNotFound,
                      detail);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeBoard();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte is not part of the name, so a one-byte input tests the empty name.
  std::string_view name(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool inSub = (data[0] & 1) != 0;

  // One byte feeds three choices: 5 sets bit 0 for the sub folder, leaves remainder 2 for
  // "\A\B.C\D", and sets bit 2 for drive D.
  static const std::string kDirectories[] = {"\\", "\\HOST", "\\A\\B.C\\D"};
  const std::string& directory = kDirectories[data[0] % 3];
  char drive = (data[0] & 4) != 0 ? 'D' : 'C';
  ResolvedName resolved = support::ResolveNameAgainst(name, drive, directory);
  CheckForm(name, resolved);
  CheckRewrites(name, drive, directory, resolved);

  // The reset must come before CurrentDrive and CurrentDirectory are read, because both sides of
  // the comparison below depend on the folder it sets.
  fuzz::ResetFileServices(inSub ? board + "/sub" : board);
  ResolvedName here = support::ResolveNameAgainst(
      name, host::CurrentDrive(), host::CurrentDirectory(host::CurrentDrive()));
  // On a failure `raised.name` stays empty, so ResolveNameAgainst must also give an empty name
  // with its failure to pass.
  ResolvedName raised;
  try {
    raised.name = support::ResolveName(name);
  } catch (const support::RaisedFailure& failure) {
    raised.failure = failure.number();
  }
  IRTALL_FUZZ_CHECK(Same(here, raised), Show(name, here));
  CheckProbeAgainstOpen(name);
  // Inputs run in one process, so files must not stay open into the next one.
  support::AbandonAllFiles();
  return 0;
}
