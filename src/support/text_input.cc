// SPDX-License-Identifier: MIT
#include "support/text_input.h"

#include <array>
#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/directory_search.h"
#include "host/file_reading.h"
#include "support/console.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/file_names.h"
#include "support/file_table.h"
#include "support/wide_scans.h"

namespace irtall::support {

namespace {

using detail::FileMode;
using detail::InputState;

detail::OpenFile& NumberedFile(int fileNumber) {
  if (!detail::IsValidFileNumber(fileNumber))
    RaiseFailure(FailureNumber::BadFileNameOrNumber,
                 RaiseSite::InputFileNumberBad);
  return detail::FileEntry(fileNumber);
}

InputState& InputOf(detail::OpenFile& file) {
  if (file.mode == FileMode::Output)
    RaiseFailure(FailureNumber::BadFileMode, RaiseSite::InputFileForOutput);
  if (file.mode != FileMode::Input)
    RaiseFailure(FailureNumber::BadFileNameOrNumber,
                 RaiseSite::InputFileNotOpen);
  return file.input;
}

InputState& InputOf(int fileNumber) {
  return InputOf(NumberedFile(fileNumber));
}

// Reads the next block; gives false at the physical end.
bool Refill(InputState& input) {
  // A long list must not keep the last progress line from showing.
  ShowHeldRewrite();
  host::IoResult read =
      host::ReadHandle(input.handle, input.block, detail::kInputBlockSize);
  if (read.failure != FailureNumber::None)
    RaiseFailure(read.failure, RaiseSite::InputBlockRead);
  input.position = 0;
  input.limit = detail::NoteRead(input, read.count);
  return read.count > 0;
}

// True when there is a next byte to deliver; sets the end flag at 0x1A or
// the physical end.
bool HasNextByte(InputState& input) {
  if (input.putBack >= 0)
    return true;
  if (input.endReached)
    return false;
  if (input.position == input.limit && !Refill(input)) {
    input.endReached = true;
    return false;
  }
  if (input.block[input.position] == kSub) {
    input.endReached = true;
    return false;
  }
  return true;
}

char TakeByte(InputState& input) {
  if (input.putBack >= 0) {
    char byte = static_cast<char>(input.putBack);
    input.putBack = -1;
    return byte;
  }
  return input.block[input.position++];
}

// The CR, LF and 0x1A bytes among 64, one bit each, the first byte's the
// lowest.
struct LineStops {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t sub = 0;
};

// The line stops among the 64 bytes at `from`, 16 at a time where SSE2 is
// there and one by one elsewhere.
struct PlainStopScan {
  static LineStops Find(const char* from) {
    LineStops stops;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(kCr);
    const __m128i lf = _mm_set1_epi8(kLf);
    const __m128i sub = _mm_set1_epi8(kSub);
    auto bits = [](__m128i matches, int part) {
      return static_cast<std::uint64_t>(
                 static_cast<unsigned>(_mm_movemask_epi8(matches)))
             << (16 * part);
    };
    for (int part = 0; part < 4; ++part) {
      __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
      stops.cr |= bits(_mm_cmpeq_epi8(bytes, cr), part);
      stops.lf |= bits(_mm_cmpeq_epi8(bytes, lf), part);
      stops.sub |= bits(_mm_cmpeq_epi8(bytes, sub), part);
    }
#else
    for (int place = 0; place < 64; ++place) {
      std::uint64_t bit = std::uint64_t{1} << place;
      stops.cr |= from[place] == kCr ? bit : 0;
      stops.lf |= from[place] == kLf ? bit : 0;
      stops.sub |= from[place] == kSub ? bit : 0;
    }
#endif
    return stops;
  }
};

// The first CR, LF or 0x1A in [from, end), else end: `end` is the block's
// limit, and the bytes past it that the last 64 bring in lie in its slack.
const char* FindLineStop(const char* from, const char* end) {
  for (; from < end; from += 64) {
    LineStops stops = PlainStopScan::Find(from);
    std::uint64_t found = stops.cr | stops.lf | stops.sub;
    if (end - from < 64)
      found &= ~std::uint64_t{0} >> (64 - (end - from));
    if (found != 0)
      return from + std::countr_zero(found);
  }
  return end;
}

// Bytes from the block up to the next CR, LF or 0x1A, appended to `line`.
void TakeOrdinaryRun(InputState& input, std::string& line) {
  const char* start = input.block + input.position;
  const char* stop = FindLineStop(start, input.block + input.limit);
  std::size_t count = static_cast<std::size_t>(stop - start);
  if (count == 0)
    return;
  if (line.size() + count > kMaxTextLength)
    RaiseFailure(FailureNumber::IllegalFunctionCall,
                 RaiseSite::InputRunTooLong);
  line.append(start, count);
  input.position += count;
}

// The usual line: after the LF of the last CR LF, if any, it ends at a CR in
// the same block. Taken whole, as the steps of ReadRawLine would take it, and
// given as a view into the block; false, with nothing taken, for any other
// line.
bool TakeLineInBlock(InputState& input, std::string_view& line) {
  if (input.putBack >= 0 || input.endReached || input.position == input.limit)
    return false;
  std::size_t start = input.position;
  if (input.block[start] == kLf)
    ++start;
  const char* first = input.block + start;
  const char* end = input.block + input.limit;
  const char* stop = FindLineStop(first, end);
  if (stop == end || *stop != kCr)
    return false;
  auto count = static_cast<std::size_t>(stop - first);
  if (count > kMaxTextLength)
    RaiseFailure(FailureNumber::IllegalFunctionCall,
                 RaiseSite::InputLineTooLong);
  line = std::string_view(first, count);
  input.position = start + count + 1;
  return true;
}

#if defined(IRTALL_WIDE_SCANS)
// The same 32 bytes at a time, for processors that have AVX2.
struct WideStopScan {
  [[gnu::target("avx2")]] static std::uint64_t Bits(__m256i lowMatches,
                                                    __m256i highMatches) {
    return static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm256_movemask_epi8(lowMatches))) |
           static_cast<std::uint64_t>(
               static_cast<std::uint32_t>(_mm256_movemask_epi8(highMatches)))
               << 32;
  }

  [[gnu::target("avx2")]] static LineStops Find(const char* from) {
    const __m256i cr = _mm256_set1_epi8(kCr);
    const __m256i lf = _mm256_set1_epi8(kLf);
    const __m256i sub = _mm256_set1_epi8(kSub);
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
    LineStops stops;
    stops.cr = Bits(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr));
    stops.lf = Bits(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf));
    // A 0x1A is rare: only where there is one are its places sorted out.
    __m256i lowSub = _mm256_cmpeq_epi8(low, sub);
    __m256i highSub = _mm256_cmpeq_epi8(high, sub);
    __m256i anySub = _mm256_or_si256(lowSub, highSub);
    if (!_mm256_testz_si256(anySub, anySub)) [[unlikely]]
      stops.sub = Bits(lowSub, highSub);
    return stops;
  }
};
#endif

// The lines that TakeLineInBlock calls would take one after the other while
// each is followed in the block by a byte other than 0x1A, found in one scan
// of the block, 64 bytes at a time: at most `room` - 64 lines and then those
// ending in the same 64 bytes. A line ends at a CR and must hold no LF and
// no 0x1A, so the lines end at the CRs before the first such byte that does
// not stand right after a CR. The LF after a CR stays in the block, to be
// dropped in front of the next line, as the end test after a line sees it.
template <class Scan>
inline std::size_t TakeUsualLinesWith(InputState& input,
                                      std::string_view* lines,
                                      std::size_t room) {
  if (input.putBack >= 0 || input.endReached || input.position == input.limit)
    return 0;
  const char* block = input.block;
  const std::size_t limit = input.limit;
  std::size_t lineStart = input.position;
  if (block[lineStart] == kLf)
    ++lineStart;
  std::size_t count = 0;
  // Every length or'ed together: a line too long sets a bit above the limit.
  std::size_t lengths = 0;
  std::uint64_t crBefore = 0;  // the CR right before the 64 bytes
  // Takes the lines ending in the 64 bytes at `chunk`, of which `inBlock`
  // lie in the block; false once a byte no usual line holds turns up.
  auto takeLines = [&](std::size_t chunk, std::uint64_t inBlock) {
    LineStops stops = Scan::Find(block + chunk);
    std::uint64_t unusual =
        (stops.sub | (stops.lf & ~((stops.cr << 1) | crBefore))) & inBlock;
    crBefore = stops.cr >> 63;
    std::uint64_t ends = stops.cr & inBlock;
    if (unusual != 0)
      ends &= (unusual & (0 - unusual)) - 1;
    for (; ends != 0; ends &= ends - 1) {
      std::size_t end =
          chunk + static_cast<std::size_t>(std::countr_zero(ends));
      std::size_t length = end - lineStart;
      lengths |= length;
      lines[count++] = std::string_view(block + lineStart, length);
      // The byte after the block's last CR lies in the slack.
      lineStart = end + 1 + (block[end + 1] == kLf ? 1 : 0);
    }
    return unusual == 0;
  };
  // The bytes past the limit lie in the block's slack: loaded, never used.
  std::size_t chunk = lineStart;
  bool usual = true;
  for (; usual && limit - chunk > 64 && count + 64 < room; chunk += 64)
    usual = takeLines(chunk, ~std::uint64_t{0});
  if (usual && count + 64 < room && chunk < limit)
    takeLines(chunk, ~std::uint64_t{0} >> (64 - (limit - chunk)));
  // Too long: the steps of ReadRawLine fail on it, and on none before it.
  if (lengths > kMaxTextLength) [[unlikely]] {
    std::size_t first = 0;
    while (lines[first].size() <= kMaxTextLength)
      ++first;
    count = first;
  }
  if (count > 0) {
    const std::string_view& lastLine = lines[count - 1];
    input.position =
        static_cast<std::size_t>(lastLine.data() - block) + lastLine.size() + 1;
  }
  return count;
}

std::size_t TakeUsualLinesPlain(InputState& input, std::string_view* lines,
                                std::size_t room) {
  return TakeUsualLinesWith<PlainStopScan>(input, lines, room);
}

#if defined(IRTALL_WIDE_SCANS)
[[gnu::target("avx2"), gnu::flatten]] std::size_t TakeUsualLinesWide(
    InputState& input, std::string_view* lines, std::size_t room) {
  return TakeUsualLinesWith<WideStopScan>(input, lines, room);
}
#endif

// The scan this processor runs fastest.
std::size_t TakeUsualLines(InputState& input, std::string_view* lines,
                           std::size_t room) {
#if defined(IRTALL_WIDE_SCANS)
  if (detail::wideScans)
    return TakeUsualLinesWide(input, lines, room);
#endif
  return TakeUsualLinesPlain(input, lines, room);
}

// The steps of ReadRawLine for any line, TakeLineInBlock's included: runs
// of ordinary bytes, and every CR, LF, 0x1A and block end on its own. Out of
// line, so that the usual line does not pay for saving its registers.
[[gnu::noinline]] void ReadLineByteByByte(InputState& input,
                                          std::string& line) {
  // The byte is read before the end is tested, so a call at the end fails.
  if (!HasNextByte(input))
    RaiseFailure(FailureNumber::InputPastEndOfFile, RaiseSite::RawLinePastEnd);
  for (;;) {
    if (input.putBack < 0 && input.position < input.limit) {
      TakeOrdinaryRun(input, line);
      // The run stopped inside the block: at a CR, an LF or a 0x1A, each
      // taken here as the steps below would take it.
      if (input.position < input.limit) {
        char stop = input.block[input.position];
        if (stop == kSub) {
          input.endReached = true;
          return;
        }
        ++input.position;
        if (stop == kCr || !HasNextByte(input))
          return;
        continue;
      }
    }
    if (!HasNextByte(input))
      return;
    char byte = TakeByte(input);
    if (byte == kCr)
      return;
    if (byte != kLf)
      AppendByte(line, byte);
    if (!HasNextByte(input))
      return;
  }
}

}  // namespace

namespace {

void OpenAsInput(std::string_view name, detail::OpenFile& file) {
  std::string resolved = ResolveName(name);
  if (file.mode != FileMode::Free)
    RaiseFailure(FailureNumber::FileAlreadyOpen, RaiseSite::OpenInputFileInUse);
  host::OpenResult opened = host::OpenForReading(resolved);
  if (opened.failure != FailureNumber::None)
    RaiseFailure(opened.failure, RaiseSite::OpenInputRefused);
  file.mode = FileMode::Input;
  file.resolvedName = std::move(resolved);
  file.input = InputState{};
  file.input.handle = opened.handle;
  if (!file.inputBlock)
    file.inputBlock = detail::TakeInputBlock();
  file.input.block = file.inputBlock.get();
}

void ReadEveryLine(detail::OpenFile& file, LineBatchVisitor visit,
                   void* context) {
  InputState& input = InputOf(file);
  if (!file.lineBatch)
    file.lineBatch = detail::TakeLineBatch();
  std::string_view* lines = file.lineBatch.get();
  std::string storage;
  do {
    std::size_t count = TakeUsualLines(input, lines, detail::kLineBatchRoom);
    if (count == 0) {
      storage.clear();
      ReadLineByteByByte(input, storage);
      lines[0] = storage;
      count = 1;
    }
    visit(std::span<const std::string_view>(lines, count), context);
  } while (HasNextByte(input));
}

std::optional<std::string_view> FirstBlockOf(const detail::OpenFile& file) {
  const InputState& input = file.input;
  // A read that gives nothing leaves the block as it was.
  if (file.mode != FileMode::Input || input.reads == 0 || input.filledReads > 1)
    return std::nullopt;
  return std::string_view(input.block, input.firstCount);
}

}  // namespace

void OpenForInput(std::string_view name, int fileNumber) {
  if (!detail::IsValidFileNumber(fileNumber)) {
    ResolveName(name);
    RaiseFailure(FailureNumber::BadFileNameOrNumber,
                 RaiseSite::OpenInputFileNumberBad);
  }
  OpenAsInput(name, detail::FileEntry(fileNumber));
}

void OpenForInput(std::string_view name, InputFile& file) {
  OpenAsInput(name, file.entry());
}

char ReadByte(int fileNumber) {
  InputState& input = InputOf(fileNumber);
  if (!HasNextByte(input))
    RaiseFailure(FailureNumber::InputPastEndOfFile, RaiseSite::BytePastEnd);
  return TakeByte(input);
}

void PutBackByte(int fileNumber, char byte) {
  InputOf(fileNumber).putBack = static_cast<unsigned char>(byte);
}

bool AtEndOfFile(int fileNumber) {
  return !HasNextByte(InputOf(fileNumber));
}

std::string ReadRawLine(int fileNumber) {
  std::string line;
  ReadRawLine(fileNumber, line);
  return line;
}

void ReadRawLine(int fileNumber, std::string& line) {
  line.clear();
  std::string_view view = ReadRawLineView(fileNumber, line);
  if (view.data() != line.data())
    line.assign(view);
}

std::string_view ReadRawLineView(int fileNumber, std::string& storage) {
  InputState& input = InputOf(fileNumber);
  std::string_view line;
  if (TakeLineInBlock(input, line))
    return line;
  storage.clear();
  ReadLineByteByByte(input, storage);
  return storage;
}

void ReadEveryRawLine(int fileNumber, LineBatchVisitor visit, void* context) {
  ReadEveryLine(NumberedFile(fileNumber), visit, context);
}

void ReadEveryRawLine(InputFile& file, LineBatchVisitor visit, void* context) {
  ReadEveryLine(file.entry(), visit, context);
}

bool AtEndOfFile(InputFile& file) {
  return !HasNextByte(InputOf(file.entry()));
}

int EntryExists(std::string_view name) {
  host::SearchResult search = host::FindFirstEntry(name);
  if (search.failure != FailureNumber::None)
    RaiseFailure(search.failure, RaiseSite::EntrySearchRefused);
  return search.found ? 1 : 0;
}

std::optional<std::string_view> FirstBlockHeld(int fileNumber) {
  if (!detail::IsValidFileNumber(fileNumber))
    return std::nullopt;
  return FirstBlockOf(detail::FileEntry(fileNumber));
}

std::optional<std::string_view> FirstBlockHeld(InputFile& file) {
  return FirstBlockOf(file.entry());
}

}  // namespace irtall::support
