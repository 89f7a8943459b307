// SPDX-License-Identifier: MIT
// Every place that raises a failure, with the location code its report
// shows: the first group names the code area (the module the place is in),
// the second the place in it. A code is fixed once given, so a report reads
// the same whatever else of the program changes: a new place takes the next
// free number of its area, and the number of a place removed is not given
// again. The compiler refuses two places with one code.
#pragma once

#include <cstdint>

namespace irtall::support {

// SITE(name, code area, place)
#define IRTALL_RAISE_SITES(SITE)                \
  /* 0100: the run's start */                   \
  SITE(RunOutOfMemory, 0x0100, 0x0001)          \
  SITE(StartOutOfMemory, 0x0100, 0x0002)        \
  /* 0110: the file list tally */               \
  SITE(GrandTotalOverflow, 0x0110, 0x0001)      \
  /* 0200: text input */                        \
  SITE(InputFileNumberBad, 0x0200, 0x0001)      \
  SITE(InputFileForOutput, 0x0200, 0x0002)      \
  SITE(InputFileNotOpen, 0x0200, 0x0003)        \
  SITE(InputBlockRead, 0x0200, 0x0004)          \
  SITE(InputRunTooLong, 0x0200, 0x0005)         \
  SITE(InputLineTooLong, 0x0200, 0x0006)        \
  SITE(RawLinePastEnd, 0x0200, 0x0007)          \
  SITE(OpenInputFileNumberBad, 0x0200, 0x0008)  \
  SITE(OpenInputFileInUse, 0x0200, 0x0009)      \
  SITE(OpenInputRefused, 0x0200, 0x000A)        \
  SITE(BytePastEnd, 0x0200, 0x000B)             \
  SITE(EntrySearchRefused, 0x0200, 0x000C)      \
  /* 0210: text output */                       \
  SITE(OpenOutputFileNumberBad, 0x0210, 0x0001) \
  SITE(OpenOutputFileInUse, 0x0210, 0x0002)     \
  SITE(OpenOutputNameInUse, 0x0210, 0x0003)     \
  SITE(OpenOutputRefused, 0x0210, 0x0004)       \
  SITE(PrintFileNumberBad, 0x0210, 0x0005)      \
  SITE(PrintFileForInput, 0x0210, 0x0006)       \
  SITE(PrintFileNotOpen, 0x0210, 0x0007)        \
  /* 0220: the open files */                    \
  SITE(CommitRefused, 0x0220, 0x0001)           \
  SITE(CloseInputRefused, 0x0220, 0x0002)       \
  SITE(WriteOutRefused, 0x0220, 0x0003)         \
  SITE(CloseOutputRefused, 0x0220, 0x0004)      \
  SITE(DetachFileNumberBad, 0x0220, 0x0005)     \
  SITE(DetachFileNotInput, 0x0220, 0x0006)      \
  SITE(AttachFileNumberBad, 0x0220, 0x0007)     \
  SITE(AttachFileInUse, 0x0220, 0x0008)         \
  /* 0230: the console */                       \
  SITE(ColourOutOfRange, 0x0230, 0x0001)        \
  SITE(CursorOutOfRange, 0x0230, 0x0002)        \
  /* 0240: conversions */                       \
  SITE(TextOutOfMemory, 0x0240, 0x0001)         \
  SITE(DecimalExponentTooLarge, 0x0240, 0x0002) \
  SITE(DecimalOutOfRange, 0x0240, 0x0003)       \
  SITE(DecimalInfinite, 0x0240, 0x0004)         \
  SITE(SingleOutOfRange, 0x0240, 0x0005)        \
  SITE(IntegerSuffixMismatch, 0x0240, 0x0006)   \
  SITE(BasedNumberTooWide, 0x0240, 0x0007)      \
  SITE(BasedSuffixMismatch, 0x0240, 0x0008)     \
  SITE(CharacterCodeOutOfRange, 0x0240, 0x0009) \
  SITE(JoinTooLong, 0x0240, 0x000A)             \
  SITE(AppendTooLong, 0x0240, 0x000B)           \
  SITE(LeftCountNegative, 0x0240, 0x000C)       \
  SITE(MiddleOutOfRange, 0x0240, 0x000D)        \
  SITE(Int32SumOutOfRange, 0x0240, 0x000E)      \
  SITE(Int64ValueOutOfRange, 0x0240, 0x000F)    \
  SITE(Int64SumOutOfRange, 0x0240, 0x0010)      \
  SITE(Int32AddOutOfRange, 0x0240, 0x0011)      \
  /* 0250: file names */                        \
  SITE(NameRefused, 0x0250, 0x0001)             \
  /* 0260: the findings */                      \
  SITE(ProbeFolderMissing, 0x0260, 0x0001)      \
  SITE(ProbeDriveMissing, 0x0260, 0x0002)       \
  SITE(ProbeFolderClosed, 0x0260, 0x0003)       \
  /* 0270: the folder survey */                 \
  SITE(SurveyRefused, 0x0270, 0x0001)           \
  SITE(FileFactsRefused, 0x0270, 0x0002)

enum class RaiseSite : std::uint32_t {
#define IRTALL_RAISE_SITE_ENUMERATOR(name, area, place) \
  name = (std::uint32_t{area} << 16) | std::uint32_t{place},
  IRTALL_RAISE_SITES(IRTALL_RAISE_SITE_ENUMERATOR)
#undef IRTALL_RAISE_SITE_ENUMERATOR
};

}  // namespace irtall::support
