// SPDX-License-Identifier: MIT
#include "bench_board.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "host/drive_map.h"
#include "support/failure.h"

namespace irtall::bench {

namespace {

// Builds the boards the micro-benchmarks read and runs the registered benchmarks. A benchmark
// creates a TempFolder, fills it through WriteBytes and then calls UseAsDriveC; the TempFolder
// must outlive the reading, since its destructor deletes the files. List text comes from seeded
// engines, so adding or moving a draw shifts what is generated after it. AreaFolder and ListName
// vary the case of the host names while AreaDirectory gives the upper-case DOS name for the same
// number, so the lookup has to match across case.
constexpr std::string_view kExtensions[] = {"ZIP", "ARJ", "LZH", "EXE", "TXT",
                                            "COM", "ARC", "GIF", "DOC"};
constexpr std::string_view kWords[] = {
    "shareware", "utility", "for",    "DOS",    "the",   "fast",
    "new",       "version", "of",     "editor", "game",  "with",
    "sound",     "archive", "viewer", "text",   "modem", "terminal",
    "program",   "door",    "board",  "disk",   "and",   "tools"};
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
constexpr std::string_view kListNames[] = {"FILES.BBS", "files.bbs",
                                           "Files.bbs", "Files.BBS"};

// Both ends are included, so a caller indexing a table passes its size less one: 0 to 23 for the
// 24 words.
int Between(std::mt19937& random, int least, int most) {
  return std::uniform_int_distribution<int>(least, most)(random);
}

// Words cut or padded to exactly `length` characters.
std::string Words(std::mt19937& random, std::size_t length) {
  std::string text;
  while (text.size() < length) {
    text += kWords[static_cast<std::size_t>(Between(random, 0, 23))];
    text += ' ';
  }
  // The loop has reached at least `length`, so this step cuts: at 8 characters "shareware "
  // becomes "sharewar".
  text.resize(length);
  return text;
}

}  // namespace

TempFolder::TempFolder() {
  std::random_device entropy;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // create_directory returns false when the folder is already there, and another number is tried;
  // other errors throw.
  for (;;) {
    std::filesystem::path candidate =
        base / ("irtall-bench-" + std::to_string(entropy()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a failed buffered write to light; the stream's destructor would drop the
  // error.
  if (!out.flush())
    throw std::runtime_error("cannot write " + path);
}

void UseAsDriveC(const std::string& folder) {
  // A returned text means the drives could not be set up; an empty optional is success.
  if (std::optional<std::string> problem =
          host::InitialiseDrives({.drives = {}, .workingFolder = folder}))
    throw std::runtime_error(*problem);
}

std::string FileListBytes(int entries, std::uint32_t seed,
                          std::int64_t* totalBytes) {
  std::mt19937 random(seed);
  std::string list;
  // With up to 214 entries the cap on one size is 9999999; 400000 entries get at most 2147483647 /
  // 400000 = 5368. Counting at least one entry avoids a division by zero for an empty list.
  std::int64_t total = 0;
  // Keeps the sum of one list inside a signed 32-bit integer.
  int largest = std::min(9999999, 2147483647 / std::max(entries, 1));
  for (int entry = 0; entry < entries; ++entry) {
    std::string name;
    // At most 8 characters, a point and 3 more make 12, so the name cannot push the size out of
    // its columns.
    for (int i = Between(random, 3, 8); i > 0; --i)
      name += kNameCharacters[static_cast<std::size_t>(Between(random, 0, 36))];
    name += '.';
    name += kExtensions[static_cast<std::size_t>(Between(random, 0, 8))];
    int size = Between(random, 1, largest);
    total += size;
    char head[40];
    std::snprintf(head, sizeof head, "%-12s %8d  %02d-%02d-%02d  ",
                  name.c_str(), size, Between(random, 1, 12),
                  Between(random, 1, 28), Between(random, 85, 99));
    // 33 bytes, the description and CR LF: 60 to 80 bytes.
    list += head;
    list += Words(random, static_cast<std::size_t>(Between(random, 25, 45)));
    list += "\r\n";
    // One continuation for every four entries: a fifth of all lines.
    if (Between(random, 0, 3) == 0) {
      // The leading blank marks a continuation, and 31 + 2 characters put its text under the
      // description at column 34.
      list += std::string(31, ' ') + "| ";
      list += Words(random, static_cast<std::size_t>(Between(random, 25, 45)));
      list += "\r\n";
    }
  }
  if (totalBytes != nullptr)
    *totalBytes = total;
  return list;
}

std::string AreaFolder(int number) {
  char stem[16];
  std::snprintf(stem, sizeof stem, "Ar%05d", number);
  std::string folder = stem;
  // The remainder by 3 picks the folder's case and ListName's remainder by 4 the list's, so the
  // pairs repeat after 12 areas.
  if (number % 3 == 1)
    for (char& byte : folder)
      byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
  else if (number % 3 == 2)
    for (char& byte : folder)
      byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
  return folder;
}

std::string ListName(int number) {
  return std::string(kListNames[static_cast<std::size_t>(number % 4)]);
}

std::string AreaDirectory(int number) {
  std::string directory = "FILES\\" + AreaFolder(number) + "\\";
  for (char& byte : directory)
    byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
  return directory;
}

std::string AreaListBytes(int areas) {
  std::mt19937 random(7);
  std::string list;
  for (int number = 1; number <= areas; ++number) {
    // A record is three lines, description, number and directory, which is the order the field
    // reader benchmark consumes them in.
    list += "Area " + std::to_string(number) + " " +
            Words(random, static_cast<std::size_t>(Between(random, 8, 30))) +
            "\r\n" + std::to_string(number) + "\r\n" + AreaDirectory(number) +
            "\r\n";
  }
  return list;
}

}  // namespace irtall::bench

// A raised failure ends the program with its number: a benchmark that fails
// measures nothing.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const irtall::support::RaisedFailure& failure) {
    std::fprintf(
        stderr, "irtall_bench: failure %d %s\n",
        static_cast<int>(failure.number()),
        std::string(irtall::support::FailureMessage(failure.number())).c_str());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
