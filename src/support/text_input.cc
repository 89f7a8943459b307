#include "support/text_input.h"

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/file_system.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/file_names.h"
#include "support/file_table.h"

namespace irtall::support {

namespace {

using detail::FileMode;
using detail::InputState;

InputState& InputFile(int fileNumber) {
  if (!detail::IsValidFileNumber(fileNumber))
    RaiseFailure(FailureNumber::BadFileNameOrNumber);
  detail::OpenFile& file = detail::FileEntry(fileNumber);
  if (file.mode == FileMode::Output)
    RaiseFailure(FailureNumber::BadFileMode);
  if (file.mode != FileMode::Input)
    RaiseFailure(FailureNumber::BadFileNameOrNumber);
  return file.input;
}

// Reads the next block; gives false at the physical end.
bool Refill(InputState& input) {
  host::IoResult read =
      host::ReadHandle(input.handle, input.block, detail::kInputBlockSize);
  if (read.failure != FailureNumber::None)
    RaiseFailure(read.failure);
  input.position = 0;
  input.limit = read.count;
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

bool IsLineStop(char byte) {
  return byte == kCr || byte == kLf || byte == kSub;
}

#if !defined(__SSE2__)
// The high bit of every byte below 0x20 set, and perhaps of some bytes above
// a lower one that is set; the lowest one set is always right.
std::uint64_t ControlBytes(std::uint64_t word) {
  constexpr std::uint64_t kEveryByte = 0x0101010101010101;
  return (word - kEveryByte * 0x20) & ~word & (kEveryByte * 0x80);
}

// The first of the line stops among the control bytes flagged in the word
// at `from`, or null.
const char* FirstLineStop(const char* from, std::uint64_t candidates) {
  for (; candidates != 0; candidates &= candidates - 1) {
    const char* candidate = from + std::countr_zero(candidates) / 8;
    if (IsLineStop(*candidate))
      return candidate;
  }
  return nullptr;
}
#endif

// The first CR, LF or 0x1A in [from, end), else end. Sixteen bytes at a
// time: with SSE2 compared all at once; elsewhere words without a control
// byte hold none of the three, and the control bytes of the others are
// looked at one by one.
const char* FindLineStop(const char* from, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i sub = _mm_set1_epi8(kSub);
  for (; end - from >= 16; from += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
        _mm_cmpeq_epi8(bytes, sub));
    if (int mask = _mm_movemask_epi8(stops))
      return from + std::countr_zero(static_cast<unsigned>(mask));
  }
#else
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::ptrdiff_t kWord = sizeof(std::uint64_t);
    for (; end - from >= 2 * kWord; from += 2 * kWord) {
      std::uint64_t first, second;
      std::memcpy(&first, from, sizeof first);
      std::memcpy(&second, from + kWord, sizeof second);
      std::uint64_t firstControls = ControlBytes(first);
      std::uint64_t secondControls = ControlBytes(second);
      if ((firstControls | secondControls) == 0)
        continue;
      if (const char* stop = FirstLineStop(from, firstControls))
        return stop;
      if (const char* stop = FirstLineStop(from + kWord, secondControls))
        return stop;
    }
  }
#endif
  while (from != end && !IsLineStop(*from))
    ++from;
  return from;
}

// Bytes from the block up to the next CR, LF or 0x1A, appended to `line`.
void TakeOrdinaryRun(InputState& input, std::string& line) {
  const char* start = input.block + input.position;
  const char* stop = FindLineStop(start, input.block + input.limit);
  std::size_t count = static_cast<std::size_t>(stop - start);
  if (count == 0)
    return;
  if (line.size() + count > kMaxTextLength)
    RaiseFailure(FailureNumber::IllegalFunctionCall);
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
    RaiseFailure(FailureNumber::IllegalFunctionCall);
  line = std::string_view(first, count);
  input.position = start + count + 1;
  return true;
}

// The steps of ReadRawLine for any line, TakeLineInBlock's included: runs
// of ordinary bytes, and every CR, LF, 0x1A and block end on its own. Out of
// line, so that the usual line does not pay for saving its registers.
[[gnu::noinline]] void ReadLineByteByByte(InputState& input,
                                          std::string& line) {
  // The byte is read before the end is tested, so a call at the end fails.
  if (!HasNextByte(input))
    RaiseFailure(FailureNumber::InputPastEndOfFile);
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

void OpenForInput(std::string_view name, int fileNumber) {
  std::string resolved = ResolveName(name);
  if (!detail::IsValidFileNumber(fileNumber))
    RaiseFailure(FailureNumber::BadFileNameOrNumber);
  detail::OpenFile& file = detail::FileEntry(fileNumber);
  if (file.mode != FileMode::Free)
    RaiseFailure(FailureNumber::FileAlreadyOpen);
  host::OpenResult opened = host::OpenForReading(resolved);
  if (opened.failure != FailureNumber::None)
    RaiseFailure(opened.failure);
  file.mode = FileMode::Input;
  file.resolvedName = std::move(resolved);
  file.input = InputState{};
  file.input.handle = opened.handle;
  if (!file.inputBlock)
    file.inputBlock =
        std::make_unique_for_overwrite<char[]>(detail::kInputBlockSize);
  file.input.block = file.inputBlock.get();
}

char ReadByte(int fileNumber) {
  InputState& input = InputFile(fileNumber);
  if (!HasNextByte(input))
    RaiseFailure(FailureNumber::InputPastEndOfFile);
  return TakeByte(input);
}

void PutBackByte(int fileNumber, char byte) {
  InputFile(fileNumber).putBack = static_cast<unsigned char>(byte);
}

bool AtEndOfFile(int fileNumber) {
  return !HasNextByte(InputFile(fileNumber));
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
  InputState& input = InputFile(fileNumber);
  std::string_view line;
  if (TakeLineInBlock(input, line))
    return line;
  storage.clear();
  ReadLineByteByByte(input, storage);
  return storage;
}

void ReadEveryRawLine(int fileNumber, LineVisitor visit, void* context) {
  InputState& input = InputFile(fileNumber);
  std::string storage;
  do {
    std::string_view line;
    if (!TakeLineInBlock(input, line)) {
      storage.clear();
      ReadLineByteByByte(input, storage);
      line = storage;
    }
    visit(line, context);
  } while (HasNextByte(input));
}

int EntryExists(std::string_view name) {
  host::SearchResult search = host::FindFirstEntry(name);
  if (search.failure != FailureNumber::None)
    RaiseFailure(search.failure);
  return search.found ? 1 : 0;
}

}  // namespace irtall::support
