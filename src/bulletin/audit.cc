// SPDX-License-Identifier: MIT
#include "bulletin/audit.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "bulletin/columns.h"
#include "bulletin/failure_places.h"
#include "bulletin/file_tally.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/folder_survey.h"
#include "support/text_input.h"

namespace irtall::bulletin {

namespace {

// Compares the entries of an area's file list with the files in its folder and collects the
// differences as findings. AuditArea surveys the folder, reads the list into a ListReading and
// hands both to an Auditor, whose Match, AskFacts and MakeFindings must run in that order, since
// each fills vectors the next one reads. List entries, folder entries and asked files refer to one
// another by index, with kNone for no match. The layout functions at the end build the hint lines
// in the list's own columns.
constexpr std::size_t kNameWidth = 12;
// The entry lines the layout is taken from.
constexpr std::size_t kLayoutSamples = 64;

struct ListEntry {
  std::string name;
  // Counted from 1, which leaves 0 free to mean "no entry" in Auditor::firstLine_.
  std::uint64_t line = 0;
  std::int64_t size = 0;
};

struct ListReading {
  std::vector<ListEntry> entries;
  std::uint64_t lines = 0;
  std::vector<std::string> samples;
  bool hints = false;
  // An entry line by its line number, for the lines whose size is to be put
  // right: kept for every entry only when hints are wanted.
  std::map<std::uint64_t, std::string> lineTexts;
};

// Columns 1-12 up to the first blank.
std::string_view EntryName(std::string_view line) {
  std::string_view name = support::LeftPart(line, kNameWidth);
  return name.substr(0, std::min(name.find(support::kBlank), name.size()));
}

// Works in groups of at most 256 lines so that the size readings fit a fixed array: 600 lines go
// as 256, 256 and 88. `context` must be the ListReading that ReadEntries passes.
void TakeLines(std::span<const std::string_view> lines, void* context) {
  constexpr std::size_t kGroup = 256;
  std::array<support::PlainFieldReading, kGroup> readings;
  ListReading& reading = *static_cast<ListReading*>(context);
  while (!lines.empty()) {
    std::span<const std::string_view> group =
        lines.first(std::min(kGroup, lines.size()));
    lines = lines.subspan(group.size());
    support::ReadPlainSizeFields(group, kSizeColumn, readings.data());
    for (std::size_t at = 0; at < group.size(); ++at) {
      // Lines that are no entries count too, so that an entry's number is its line in the file.
      // The count lives in the ListReading and carries on from one call to the next.
      ++reading.lines;
      std::string_view line = group[at];
      if (!IsFileEntry(line))
        continue;
      // The group reading serves where it found a plain field; any other size field is read on its
      // own by EntrySize.
      std::int64_t size =
          readings[at].plain ? readings[at].value : EntrySize(line);
      reading.entries.push_back(
          {std::string(EntryName(line)), reading.lines, size});
      if (reading.samples.size() < kLayoutSamples)
        reading.samples.emplace_back(line);
      if (reading.hints)
        reading.lineTexts.emplace(reading.lines, line);
    }
  }
}

ListReading ReadEntries(const std::string& listName, bool hints) {
  support::FailurePlaceScope place(
      {.subject = &kFileListSubject, .name = listName});
  ListReading reading;
  reading.hints = hints;
  // Opened outside the try: a failure to open goes straight to the caller, and AbandonFile is
  // called only once the file is open.
  support::OpenForInput(listName, kFileListFile);
  try {
    if (!support::AtEndOfFile(kFileListFile))
      support::ReadEveryRawLine(kFileListFile, TakeLines, &reading);
  } catch (...) {
    support::AbandonFile(kFileListFile);
    throw;
  }
  support::CloseFile(kFileListFile);
  return reading;
}

// A folder that ends in a slash gets no second one; an empty folder gives a path from the root,
// "/A.ZIP" for "A.ZIP".
std::string HostJoin(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/')
    path += '/';
  return path.append(name);
}

// Why `name` can name no file of the folder; empty when it can, with its
// fitted form in `fitted`.
std::string RefusedName(std::string_view name, std::string& fitted) {
  // `fitted` is set only when the name is accepted. Match uses it to look the file up; TakeEntry
  // calls again just for the reason.
  if (name.find_first_of("\\/:") != std::string_view::npos)
    return "a path: an entry names a file in the area's folder only";
  if (name.find_first_of("*?") != std::string_view::npos)
    return "a wildcard names no one file";
  std::optional<std::string> form = support::FittedName(name);
  if (!form)
    return "no DOS file name";
  fitted = std::move(*form);
  return "";
}

// Tests the shape alone: three pairs of digits with the same mark between them, so "01-02-93"
// passes and "01-02/93" does not. `separator` is left as it was on a refusal.
bool IsDateAt(std::string_view line, std::size_t at, char& separator) {
  if (at + 8 > line.size())
    return false;
  auto digits = [&](std::size_t from) {
    return line[from] >= '0' && line[from] <= '9' && line[from + 1] >= '0' &&
           line[from + 1] <= '9';
  };
  char mark = line[at + 2];
  if ((mark != '-' && mark != '/' && mark != '.') || line[at + 5] != mark)
    return false;
  if (!digits(at) || !digits(at + 3) || !digits(at + 6))
    return false;
  separator = mark;
  return true;
}

// Keeps the last two digits: 7 gives "07" and 123 gives "23". The value must not be negative.
std::string TwoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10 % 10),
                     static_cast<char>('0' + value % 10)};
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// An area's audit in three steps: the entries matched with the folder's
// files in list order; the facts of every file that tells something asked,
// a chunk at a time by the runner; the findings made in list order.
class Auditor {
 public:
  // Everything but the list name is held by reference and must outlive the Auditor; the findings
  // and counts go straight into `audit`.
  Auditor(std::string listName, support::SurveyedFolder& survey,
          const AuditOptions& options, const ListReading& reading,
          AreaAudit& audit)
      : listName_(std::move(listName)),
        survey_(survey),
        options_(options),
        reading_(reading),
        audit_(audit) {}

  void Match() {
    firstLine_.resize(survey_.entries().size(), 0);
    matched_.reserve(reading_.entries.size());
    for (const ListEntry& entry : reading_.entries) {
      std::string fitted;
      std::optional<std::size_t> index;
      if (RefusedName(entry.name, fitted).empty())
        index = survey_.Find(fitted);
      matched_.push_back(index.value_or(kNone));
      // A short name looked for first may have added entries.
      firstLine_.resize(survey_.entries().size(), 0);
      // The first entry to name a file claims it. A later one keeps the index in matched_ but not
      // the line, which is how TakeEntry tells that the file is listed twice.
      if (index && firstLine_[*index] == 0) {
        firstLine_[*index] = entry.line;
        if (MayBeFile(*index))
          Ask(*index);
      }
    }
    // Has to wait until every entry is matched: before that, a 0 in firstLine_ may only mean that
    // the naming entry has not come up yet.
    for (std::size_t index = 0; index < survey_.entries().size(); ++index)
      if (firstLine_[index] == 0 && MayBeUnlisted(index))
        Ask(index);
  }

  void AskFacts(const ChunkRunner& runner) {
    // Sized before the work starts, so that parts on different threads write to separate elements
    // and the vector never moves under them.
    facts_.resize(asked_.size());
    auto work = [this](std::size_t begin, std::size_t end) {
      // Set up inside the work, so that each part has the scope on whichever thread runs it.
      support::FailurePlaceScope place(
          {.subject = &kFileListSubject, .name = listName_});
      for (std::size_t slot = begin; slot < end; ++slot) {
        try {
          facts_[slot] = survey_.Facts(asked_[slot]);
        } catch (support::RaisedFailure& failure) {
          failure.SetDetail("asking the size of " +
                            HostJoin(survey_.folder(),
                                     survey_.entries()[asked_[slot]].hostName));
          throw;
        }
      }
    };
    if (runner)
      runner(asked_.size(), work);
    else
      work(0, asked_.size());
  }

  void MakeFindings(const ListLayout& layout) {
    for (std::size_t at = 0; at < reading_.entries.size(); ++at)
      TakeEntry(reading_.entries[at], matched_[at]);
    // A slot whose file has no first line was asked by the second loop of Match, so the unlisted
    // files come out in folder order.
    for (std::size_t slot = 0; slot < asked_.size(); ++slot)
      if (firstLine_[asked_[slot]] == 0)
        TakeUnlisted(asked_[slot], facts_[slot], layout);
  }

 private:
  // An Unknown kind passes for now; the facts asked later settle whether it is a regular file.
  bool MayBeFile(std::size_t index) const {
    host::SurveyedKind kind = survey_.entries()[index].kind;
    return kind == host::SurveyedKind::File ||
           kind == host::SurveyedKind::Unknown;
  }

  // A file no entry named counts but for the list itself, a hidden host
  // file, and a name the board cannot see.
  bool MayBeUnlisted(std::size_t index) {
    const host::SurveyedEntry& file = survey_.entries()[index];
    return MayBeFile(index) && file.hostName != survey_.listHost() &&
           !file.hostName.starts_with('.') && !BoardName(index).empty();
  }

  // The slot is the file's place in both asked_ and facts_. Match asks for a file once at most:
  // when an entry first claims it, or at the end if none did. slotOf_ is resized here because the
  // survey may have grown since the last call.
  void Ask(std::size_t index) {
    slotOf_.resize(survey_.entries().size(), kNone);
    slotOf_[index] = asked_.size();
    asked_.push_back(index);
  }

  // The order of the tests matters. A repeated entry returns before the size check, so its file is
  // counted once and its size is not compared. A folder or other non-file must return before
  // facts_ is read, since it was never asked about and has no slot.
  void TakeEntry(const ListEntry& entry, std::size_t index) {
    if (index == kNone) {
      AuditFinding finding = Finding(entry, entry.name);
      std::string fitted;
      // An empty reason means that the name is a good one and the folder just has no such file.
      finding.reason = RefusedName(entry.name, fitted);
      Missing(std::move(finding));
      return;
    }
    const host::SurveyedEntry& file = survey_.entries()[index];
    if (firstLine_[index] != entry.line) {
      AuditFinding finding = Finding(entry, file.hostName);
      finding.kind = FindingKind::ListedTwice;
      finding.firstLine = firstLine_[index];
      ++audit_.listedTwice;
      audit_.findings.push_back(std::move(finding));
      return;
    }
    if (!MayBeFile(index)) {
      AuditFinding finding = Finding(entry, file.hostName);
      finding.reason = file.kind == host::SurveyedKind::Folder
                           ? "the name is a folder's"
                           : "the name is no regular file's";
      Missing(std::move(finding));
      return;
    }
    const host::FileFacts& facts = facts_[slotOf_[index]];
    if (!facts.found || !facts.regular) {
      AuditFinding finding = Finding(entry, file.hostName);
      finding.reason = !facts.found ? "the name is a link to nothing"
                                    : "the name is no regular file's";
      Missing(std::move(finding));
      return;
    }
    ++audit_.filesOnDisk;
    if (facts.size == entry.size)
      return;
    AuditFinding finding = Finding(entry, file.hostName);
    finding.kind = FindingKind::SizeDiffers;
    finding.onDisk = facts.size;
    // at() finds the line because reading_.hints was set from the same option, so each entry's
    // text was kept.
    if (options_.hints)
      finding.hint = WithSize(reading_.lineTexts.at(entry.line), facts.size);
    ++audit_.sizeDiffers;
    audit_.findings.push_back(std::move(finding));
  }

  // A finding of `entry`, whose file has the host name `hostName` (or would
  // have, for a missing one).
  AuditFinding Finding(const ListEntry& entry, std::string_view hostName) {
    // The kind is left at its default, Missing; the callers with another kind set it themselves.
    return {.name = entry.name,
            .path = HostJoin(survey_.folder(), hostName),
            .line = entry.line,
            .listed = entry.size};
  }

  void TakeUnlisted(std::size_t index, const host::FileFacts& facts,
                    const ListLayout& layout) {
    // Dropped without a finding, unlike a listed name: what is no regular file needs no entry.
    if (!facts.found || !facts.regular)
      return;
    const host::SurveyedEntry& file = survey_.entries()[index];
    ++audit_.filesOnDisk;
    ++audit_.unlisted;
    AuditFinding finding{.kind = FindingKind::Unlisted,
                         .name = BoardName(index),
                         .path = HostJoin(survey_.folder(), file.hostName),
                         .onDisk = facts.size};
    // A shadowed file gets no hint, because an entry with its DOS name would stand for the other
    // file.
    if (!file.shadowedBy.empty())
      finding.reason = "its DOS name is " +
                       HostJoin(survey_.folder(), file.shadowedBy) +
                       "'s, so no entry can name it";
    else if (options_.hints)
      finding.hint = EntryLineFor(layout, finding.name, facts.size,
                                  support::LocalDateOf(facts.modified));
    audit_.findings.push_back(std::move(finding));
  }

  void Missing(AuditFinding finding) {
    ++audit_.missing;
    audit_.findings.push_back(std::move(finding));
  }

  // The name an entry would give the file: under DOSBox a long host name's
  // short name.
  std::string BoardName(std::size_t index) {
    // An empty short name falls back to the DOS name. If that is empty as well, MayBeUnlisted
    // leaves the file out.
    if (options_.dosbox)
      if (std::string shortName = survey_.ShortName(index); !shortName.empty())
        return shortName;
    return survey_.entries()[index].dosName;
  }

  const std::string listName_;
  support::SurveyedFolder& survey_;
  const AuditOptions& options_;
  const ListReading& reading_;
  AreaAudit& audit_;
  // By entry of the list: the folder's entry it names, or kNone.
  std::vector<std::size_t> matched_;
  // By entry of the folder: the line of the first entry that names it, and
  // where its facts are asked.
  std::vector<std::uint64_t> firstLine_;
  // Holds kNone for an entry not asked about, and may be shorter than the survey's entries; look
  // up only indexes that went through Ask.
  std::vector<std::size_t> slotOf_;
  // The folder's entries whose facts are asked, and their facts.
  std::vector<std::size_t> asked_;
  std::vector<host::FileFacts> facts_;
};

// A function of its own so that the failure place covers the survey alone; ReadEntries sets up its
// own for the list.
support::SurveyedFolder SurveyListFolder(const std::string& listName) {
  support::FailurePlaceScope place(
      {.subject = &kFileListSubject, .name = listName});
  return support::SurveyFolderOf(listName);
}

}  // namespace

AreaAudit AuditArea(std::string_view directory, const AuditOptions& options,
                    const std::function<bool(const std::string&)>& claim,
                    const ChunkRunner& runner) {
  std::string listName = support::Join(directory, kFileListName);
  support::SurveyedFolder survey = SurveyListFolder(listName);
  // The claim comes before the list is opened, so a folder left to another area costs no reading
  // and returns with no counts or findings.
  if (claim && !claim(survey.folder()))
    return {.folderPath = survey.folder(), .audited = false};
  // Under DOSBox the names with no 8.3 form of their own have one too.
  if (options.dosbox)
    survey.ShortName(0);
  AreaAudit audit{.listPath = HostJoin(survey.folder(), survey.listHost()),
                  .folderPath = survey.folder()};
  ListReading reading = ReadEntries(listName, options.hints);
  survey.ForgetListing();
  audit.entries = static_cast<std::int64_t>(reading.entries.size());
  Auditor auditor(listName, survey, options, reading, audit);
  auditor.Match();
  auditor.AskFacts(runner);
  auditor.MakeFindings(LayoutOf(reading.samples));
  return audit;
}

ListLayout LayoutOf(const std::vector<std::string>& entryLines) {
  // The column and separator of the date most lines have, and the column
  // their descriptions begin in most often.
  std::map<std::pair<std::size_t, char>, std::size_t> dates;
  for (const std::string& line : entryLines) {
    char separator = 0;
    // Starts just past the size field, at index 21 (column 22), so digits in the name or size are
    // not taken for a date. The first date found in a line is the one that counts.
    for (std::size_t at = kSizeColumn + kSizeWidth - 1; at + 8 <= line.size();
         ++at)
      if (IsDateAt(line, at, separator)) {
        ++dates[{at + 1, separator}];
        break;
      }
  }
  // With no samples the default layout stands; with samples but no date among them, column 0 tells
  // EntryLineFor to write none.
  if (dates.empty())
    return entryLines.empty()
               ? ListLayout{}
               : ListLayout{.dateColumn = 0, .descriptionColumn = 24};
  // max_element gives the first of equal counts and the map is sorted, so a tie goes to the
  // leftmost column.
  auto most = std::max_element(dates.begin(), dates.end(),
                               [](const auto& left, const auto& right) {
                                 return left.second < right.second;
                               });
  ListLayout layout{.dateColumn = most->first.first,
                    .separator = most->first.second};
  std::map<std::size_t, std::size_t> descriptions;
  for (const std::string& line : entryLines) {
    char separator = 0;
    std::size_t at = layout.dateColumn - 1;
    // A line dated elsewhere or with another separator has no say in where descriptions begin.
    if (!IsDateAt(line, at, separator) || separator != layout.separator)
      continue;
    std::size_t text = line.find_first_not_of(support::kBlank, at + 8);
    if (text != std::string::npos)
      ++descriptions[text + 1];
  }
  // Used when no matching line has a description: eight characters of date and two blanks, so a
  // date in column 24 puts it in column 34.
  layout.descriptionColumn = layout.dateColumn + 10;
  if (!descriptions.empty())
    layout.descriptionColumn =
        std::max_element(descriptions.begin(), descriptions.end(),
                         [](const auto& left, const auto& right) {
                           return left.second < right.second;
                         })
            ->first;
  return layout;
}

std::string EntryLineFor(const ListLayout& layout, std::string_view name,
                         std::int64_t size, const host::LocalDate& date) {
  std::string line =
      PadRight(name, kNameWidth) + " " + PadLeft(Digits(size), kSizeWidth);
  if (layout.dateColumn == 0)
    return line;
  // A 12-character name, a blank and an 8-character size make 21 characters; for a date in column
  // 24 the line is filled to 23. Where the line already reaches the date's column, one blank still
  // parts the two and the date moves right.
  if (line.size() + 1 < layout.dateColumn)
    line.resize(layout.dateColumn - 1, support::kBlank);
  else
    line += support::kBlank;
  // Two digits of the year are written: 1994 gives "94" and 2003 gives "03".
  return line + TwoDigits(date.month) + layout.separator + TwoDigits(date.day) +
         layout.separator + TwoDigits(date.year % 100);
}

std::string WithSize(std::string_view line, std::int64_t size) {
  std::string text(line);
  constexpr std::size_t kEnd = kSizeColumn + kSizeWidth - 1;
  // A line that ends before column 21 is filled with blanks first, since replace throws when its
  // start lies beyond the end of the text.
  if (text.size() < kEnd)
    text.resize(kEnd, support::kBlank);
  std::string field = PadLeft(Digits(size), kSizeWidth);
  // A size too wide for the field pushes what follows on.
  return text.replace(kSizeColumn - 1, kSizeWidth, field);
}

}  // namespace irtall::bulletin
