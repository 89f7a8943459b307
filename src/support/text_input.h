// SPDX-License-Identifier: MIT
// Text input files by file number: byte reads with one byte of put-back, the
// end of data at 0x1A or the physical end, raw lines, and the existence probe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/files.h"

namespace irtall::support {

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kSub = '\x1a';

// Opens `name` for reading as `fileNumber`; raises 52, 55, 64, 76, 75, 70, 53.
void OpenForInput(std::string_view name, int fileNumber);
// The same as a file of the caller's own, which must not be open.
void OpenForInput(std::string_view name, InputFile& file);
// The next byte; raises InputPastEndOfFile at the end of data, 52 for a number
// that names no open input file.
char ReadByte(int fileNumber);
// Makes `byte`, the one just read, the next byte delivered.
void PutBackByte(int fileNumber, char byte);
// True at the end of data; looks ahead without consuming. Raises 52.
bool AtEndOfFile(int fileNumber);
bool AtEndOfFile(InputFile& file);
// One line: bytes up to CR, LF dropped wherever it stands. Raises
// InputPastEndOfFile when called at the end, IllegalFunctionCall beyond
// 32,767 bytes.
std::string ReadRawLine(int fileNumber);
// The same into `line`, whose storage is reused from line to line.
void ReadRawLine(int fileNumber, std::string& line);
// The same as a view, valid until the next read on the file: into the
// file's block when the line lies whole in it, else into `storage`.
std::string_view ReadRawLineView(int fileNumber, std::string& storage);
// Hands `visit` every line that ReadRawLine calls would give, one after the
// other, until AtEndOfFile holds after a line: the same reads and end tests
// as that loop, without a call of each per line. The lines come in batches
// of one or more, in order; a batch is valid during its visit only, and a
// failure raised by `visit` ends the reading.
using LineBatchVisitor = void (*)(std::span<const std::string_view> lines,
                                  void* context);
void ReadEveryRawLine(int fileNumber, LineBatchVisitor visit, void* context);
void ReadEveryRawLine(InputFile& file, LineBatchVisitor visit, void* context);
// 1 when some directory entry of any kind matches `name`, wildcards included;
// 0 when none does. Raises DiskNotReady for a drive that is not ready.
int EntryExists(std::string_view name);
// Opens `name` for reading as `file`, which must not be open, when
// EntryExists finds it: true then, false with nothing opened when it finds
// none. The same failures as the two one after the other, from one lookup.
bool OpenIfExists(std::string_view name, InputFile& file);
// The bytes the file's first read gave, while they are still held: no later
// read has given more. Nothing before the first read, or for a number that
// names no open input file.
std::optional<std::string_view> FirstBlockHeld(int fileNumber);
std::optional<std::string_view> FirstBlockHeld(InputFile& file);

}  // namespace irtall::support
