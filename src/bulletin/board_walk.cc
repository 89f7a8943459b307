// SPDX-License-Identifier: MIT
#include "bulletin/board_walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "bulletin/failure_places.h"
#include "support/console.h"
#include "support/conversions.h"
#include "support/failure.h"
#include "support/files.h"
#include "support/findings.h"
#include "support/text_input.h"

namespace irtall::bulletin {

namespace {

// The record's lines in the area list, for the failure report's context.
std::string RecordDetail(std::int64_t areaNumber) {
  std::int64_t first = (areaNumber - 1) * 3 + 1;
  return "record " + std::to_string(areaNumber) + " (lines " +
         std::to_string(first) + "-" + std::to_string(first + 2) + ")";
}

std::string DescriptionDetail(std::int64_t areaNumber) {
  return RecordDetail(areaNumber) + ", at its description";
}

std::string AfterRecordDetail(std::int64_t areaNumber) {
  return RecordDetail(areaNumber) + ", after it";
}

// The area number wraps like the 32-bit count it is.
std::int32_t NextArea(std::int32_t areaNumber) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(areaNumber) + 1u);
}

// An area on its way through the walk. The walk's thread keeps the jobs
// and uses them again for later areas, so that their texts keep their room.
struct Job {
  WalkedArea area;
  // The notes of its lookups, told when it is taken.
  support::LookupNotes notes;
  bool dropped = false;    // a description with no data after it: the end
  bool described = false;  // its description was read
  bool last = false;       // the list ends after it
  std::exception_ptr recordFailure;  // met reading its record
  std::exception_ptr endFailure;     // met telling whether the list ends
  std::exception_ptr failure;        // met working on it
  bool started = false;              // under the workers' lock
  // Set by a worker once it is through with the job, the last it touches.
  std::atomic<bool> done{false};
  bool redo = false;  // a worker ran out of memory: the walk's thread does it

  // Ready for area `number`, with the room of its texts kept.
  void Renew(std::int32_t number) {
    area.number = number;
    ForgetWork();
    dropped = described = last = started = redo = false;
    recordFailure = endFailure = nullptr;
    done.store(false, std::memory_order_relaxed);
  }

  // Drops what working on the area gave, its record kept.
  void ForgetWork() {
    area.found = false;
    area.listPath.clear();
    area.tally.reset();
    area.noRow.reset();
    area.findings.clear();
    area.failure.reset();
    notes.clear();
    failure = nullptr;
  }
};

// Whether the list is there, and why not, without opening it.
void LookUpList(Job& job) {
  WalkedArea& area = job.area;
  support::FailurePlaceScope place(
      {.subject = &kFileListSubject, .name = area.listName});
  area.found = support::EntryExists(area.listName) != 0;
  job.notes = support::TakeLookupNotes();
  if (!area.found) {
    for (support::Finding& finding : support::WhyNoEntry(area.listName)) {
      area.noRow = finding.text;
      area.findings.push_back(std::move(finding));
    }
  }
}

void TallyList(Job& job, support::InputFile& list) {
  WalkedArea& area = job.area;
  AreaResult result = TallyArea(area.record.directory, list);
  area.found = result.found;
  area.tally = result.tally;
  area.noRow = std::move(result.noRow);
  area.findings = std::move(result.findings);
  job.notes = std::move(result.notes);
}

void TryArea(const WalkOptions& options, Job& job, support::InputFile& list) {
  WalkedArea& area = job.area;
  if (area.listName.empty())
    area.listName = support::Join(area.record.directory, kFileListName);
  // What earlier lookups of this thread left is none of this area's.
  support::BeginLookups();
  try {
    if (options.work == AreaWork::Tally)
      TallyList(job, list);
    else
      LookUpList(job);
    if (options.hostPaths) {
      area.listPath = area.tally ? support::FoundHostPathOf(area.listName)
                                 : support::HostPathOf(area.listName);
      // Its lookups were made for the area already.
      support::TakeLookupNotes();
    }
  } catch (const support::RaisedFailure& failure) {
    support::AbandonFile(list);
    if (!options.keepGoing)
      throw;
    support::TakeLookupNotes();
    job.notes.clear();
    area.findings.clear();
    area.tally.reset();
    area.failure = failure;
  }
}

// Everything the walk does for one area whose record was read, on whichever
// thread: it reads the host and `list`, touches nothing of the run's, and
// keeps what fails with the area.
void WorkOnArea(const WalkOptions& options, Job& job,
                support::InputFile& list) {
  try {
    TryArea(options, job, list);
  } catch (...) {
    support::AbandonFile(list);
    job.failure = std::current_exception();
  }
}

// Reads record `job.area.number` of file 3 into `job`, keeping what fails
// with it; `place` names the area list, and here the part of the record.
void ReadRecord(Job& job, support::FailurePlaceScope& place) {
  std::int32_t number = job.area.number;
  try {
    place.SetDetail(DescriptionDetail, number);
    ReadDescription(job.area.record);
    // No data after the description's line end drops it and ends the list.
    if (support::AtEndOfFile(kAreaListFile)) {
      job.dropped = true;
      return;
    }
    job.described = true;
    place.SetDetail(RecordDetail, number);
    ReadAreaFields(job.area.record);
  } catch (...) {
    job.recordFailure = std::current_exception();
    return;
  }
  // The list's name, in the room the job's text kept; one too long for a
  // text is left to the work on the area, which fails on it.
  const std::string& directory = job.area.record.directory;
  if (directory.size() + kFileListName.size() <= support::kMaxTextLength)
    job.area.listName.assign(directory).append(kFileListName);
  else
    job.area.listName.clear();
  try {
    place.SetDetail(AfterRecordDetail, number);
    job.last = support::AtEndOfFile(kAreaListFile);
  } catch (...) {
    job.endFailure = std::current_exception();
  }
}

// The files a run on one thread has open at most, and what a worker holds
// open besides: its list, the file a lookup opened for it, a folder being
// listed.
constexpr int kOwnFiles = 32;
constexpr int kFilesPerWorker = 4;
// With the default jobs, a worker starts for each this many areas waiting:
// a board of a few areas is done on one thread before a worker would start.
constexpr std::size_t kAreasPerDefaultWorker = 16;
constexpr int kMostDefaultJobs = 8;
// The records read ahead for each thread, and how many are read at once
// when the walk is on threads: the workers hear of them a batch at a time.
constexpr std::size_t kRecordsPerThread = 32;
constexpr std::size_t kRecordsPerBatch = 16;
// The indexes of a consumer's part (RunInParts): the audit asks the facts of
// so many files at a time.
constexpr std::size_t kPartSize = 1024;

// The address space a run on one thread may take, and what a worker takes
// besides: its stack, and the arena the C library's allocator reserves for
// it.
constexpr std::uint64_t kOwnSpace = std::uint64_t{128} << 20;
constexpr std::uint64_t kSpacePerWorker = std::uint64_t{72} << 20;

// The workers for `jobs` (0: the default, a thread for each processor the
// run may use, at most 8): as many as the jobs want beside this thread, and
// as there is room for under the limits on open files and on address space,
// so that what they hold never takes what a run on one thread would need.
int WorkersFor(int jobs) {
  int threads = jobs;
  if (jobs == 0)
    threads = std::clamp(support::UsableProcessors(), 1, kMostDefaultJobs);
  int room = (support::OpenFileLimit() - kOwnFiles) / kFilesPerWorker;
  std::uint64_t space = support::AddressSpaceLimit();
  if (space < kOwnSpace + kSpacePerWorker * static_cast<std::uint64_t>(room))
    room = space < kOwnSpace
               ? 0
               : static_cast<int>((space - kOwnSpace) / kSpacePerWorker);
  return std::clamp(std::min(threads - 1, room), 0, threads);
}

// A consumer's work on the area at its turn, in parts (AreaConsumer::
// RunInParts): each part is taken once, by a worker or the walk's thread.
struct Parts {
  std::size_t count = 0;
  std::size_t parts = 0;
  const PartWork* work = nullptr;
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failures;
  std::size_t helpers = 0;  // workers at it, under the workers' lock

  // Takes the next part until none is left.
  void TakeAll() {
    for (std::size_t part; (part = next.fetch_add(1)) < parts;) {
      try {
        (*work)(part * kPartSize, std::min(count, (part + 1) * kPartSize));
      } catch (...) {
        failures[part] = std::current_exception();
      }
    }
  }
};

}  // namespace

// ---- The threading model, all of it --------------------------------------
//
// 1. This thread reads the records in order, a window ahead of the area
//    whose turn it is; each area read is a whole unit of work.
// 2. A worker does an area whole (lookups, open, tally, with a file of its
//    own) and hands back a plain Job: tally or no-row reason, findings, the
//    lookups' notes untold, or its failure.
// 3. The areas are taken here in area order, this thread doing the one
//    whose turn it is when no worker has begun it (the workers take the
//    areas furthest ahead); only at its turn is an area handed to the
//    consumer and its notes told, so that all that is seen is what one
//    thread gives.
// 4. A failure of area k is raised at k's turn; the workers are stopped and
//    waited for however the walk ends, and what they did past k is dropped.
// 5. Workers start as the waiting work calls for them, up to the jobs; the
//    only thing they share with others is the host's lookup caches. A
//    consumer may hand them parts of its work on the area at its turn
//    (RunInParts), which they take before any area.
class WalkWorkers {
 public:
  // Up to the workers that `jobs` allow beside this thread (WorkersFor),
  // asked for when the first is to start; with the default jobs, one for
  // each kAreasPerDefaultWorker areas waiting, else as soon as any waits.
  explicit WalkWorkers(const WalkOptions& options)
      : options_(options),
        areasPerWorker_(options.jobs == 0 ? kAreasPerDefaultWorker : 0) {}

  ~WalkWorkers() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
      waiting_.clear();
    }
    ready_.notify_all();
    for (std::thread& thread : threads_)
      thread.join();
  }

  WalkWorkers(const WalkWorkers&) = delete;
  WalkWorkers& operator=(const WalkWorkers&) = delete;

  // Offers `jobs`, in area order, to the workers; starts more of them when
  // the areas waiting call for it. False once it is settled that no worker
  // runs: the areas are then this thread's alone, those offered before too.
  bool Offer(const std::vector<Job*>& jobs) {
    std::size_t wanted;
    bool wake;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      waiting_.insert(waiting_.end(), jobs.begin(), jobs.end());
      wanted = memoryShort_ ? 0 : WorkersWanted(waiting_.size());
      // A worker is woken for a few areas at once: one woken for each would
      // cost more than it saves.
      wake = idle_ > 0 && waiting_.size() >= kAreasPerWake;
    }
    StartWorkers(wanted);
    if (most_ == 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      waiting_.clear();
      return false;
    }
    if (wake)
      ready_.notify_one();
    return true;
  }

  // Waits until `job` is done, or does it here when no worker has begun it
  // or one gave it back.
  void Finish(Job& job, support::InputFile& list) {
    if (!job.done.load(std::memory_order_acquire)) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!job.started) {
        job.started = true;
        if (!waiting_.empty() && waiting_.front() == &job)
          waiting_.pop_front();
        else
          std::erase(waiting_, &job);
        lock.unlock();
        WorkOnArea(options_, job, list);
        return;
      }
      AwaitDone(job, lock);
    }
    if (job.redo)
      WorkOnArea(options_, job, list);
  }

  // Runs `work` over the parts of [0, count) on this thread and on the
  // workers there are or that so many parts call for; returns once every
  // part is done, raising the first failure in part order.
  void RunInParts(std::size_t count, const PartWork& work) {
    Parts parts;
    parts.count = count;
    parts.parts = (count + kPartSize - 1) / kPartSize;
    parts.work = &work;
    parts.failures.resize(parts.parts);
    // An area of few parts is done here alone.
    if (options_.jobs != 1 && parts.parts > 2) {
      bool wake;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        parts_ = &parts;
        wake = idle_ > 0;
      }
      StartWorkers(std::min(parts.parts / 2, kMostWorkers));
      if (wake)
        ready_.notify_all();
    }
    parts.TakeAll();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&parts] { return parts.helpers == 0; });
      parts_ = nullptr;
    }
    for (const std::exception_ptr& failure : parts.failures)
      if (failure)
        std::rethrow_exception(failure);
  }

 private:
  static constexpr auto kProgressWait = std::chrono::milliseconds(40);
  static constexpr std::size_t kAreasPerWake = 4;
  static constexpr std::size_t kMostWorkers = 64;
  static constexpr int kUndecided = std::numeric_limits<int>::max();

  // The workers that `waiting` areas call for.
  std::size_t WorkersWanted(std::size_t waiting) const {
    if (areasPerWorker_ == 0)
      return waiting > 0 ? kMostWorkers : 0;
    return waiting / areasPerWorker_ - (waiting % areasPerWorker_ == 0);
  }

  // Starts workers until there are `wanted`, or as many as may run.
  void StartWorkers(std::size_t wanted) {
    if (wanted <= threads_.size())
      return;
    if (most_ == kUndecided)
      most_ = WorkersFor(options_.jobs);
    while (std::ssize(threads_) < most_ && threads_.size() < wanted) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // A thread that cannot start: the ones there are, and this one, do
        // the work.
        most_ = static_cast<int>(threads_.size());
      }
    }
  }

  void AwaitDone(Job& job, std::unique_lock<std::mutex>& lock) {
    auto done = [&job] { return job.done.load(std::memory_order_seq_cst); };
    awaited_.store(&job, std::memory_order_seq_cst);
    // While a worker is at a long list, the last progress line still shows
    // in time.
    if (!done_.wait_for(lock, kProgressWait, done)) {
      lock.unlock();
      support::ShowHeldRewrite();
      lock.lock();
      done_.wait(lock, done);
    }
    awaited_.store(nullptr, std::memory_order_relaxed);
  }

  void Work() {
    std::optional<support::InputFile> list;
    try {
      list.emplace();
    } catch (const std::bad_alloc&) {
      // No memory for a file of its own: the others do the work.
      return;
    }
    for (;;) {
      Job* job = nullptr;
      Parts* parts = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ++idle_;
        ready_.wait(lock, [this] {
          return stopping_ || !waiting_.empty() || PartsOpen();
        });
        --idle_;
        if (stopping_)
          return;
        if (PartsOpen()) {
          parts = parts_;
          ++parts->helpers;
        } else {
          // The area furthest ahead: this thread takes the nearest ones
          // itself, and waits for a worker's only once it has caught up.
          job = waiting_.back();
          waiting_.pop_back();
          job->started = true;
          // More waiting than this worker takes: another may as well wake.
          if (idle_ > 0 && waiting_.size() >= kAreasPerWake)
            ready_.notify_one();
        }
      }
      if (parts != nullptr) {
        parts->TakeAll();
        bool last;
        {
          std::lock_guard<std::mutex> hold(mutex_);
          last = --parts->helpers == 0;
        }
        if (last)
          done_.notify_all();
        continue;
      }
      if (!DoJob(*job, *list))
        return;
    }
  }

  bool PartsOpen() const {
    return parts_ != nullptr &&
           parts_->next.load(std::memory_order_relaxed) < parts_->parts;
  }

  // Works on `job`; false when this worker is to stop.
  bool DoJob(Job& job, support::InputFile& list) {
    WorkOnArea(options_, job, list);
    // Memory that a worker's stack and arena took is not there for it,
    // where one thread would have had it: the area goes back to this
    // thread, and the worker stops.
    bool redo = OutOfMemory(job.failure);
    if (redo) {
      job.ForgetWork();
      job.redo = true;
      std::lock_guard<std::mutex> hold(mutex_);
      memoryShort_ = true;
    }
    job.done.store(true, std::memory_order_seq_cst);
    // The walk's thread says which job it waits for before it looks at the
    // job's flag, and this thread looks after setting it: one of the two
    // sees the other.
    if (awaited_.load(std::memory_order_seq_cst) == &job) {
      { std::lock_guard<std::mutex> hold(mutex_); }
      done_.notify_all();
    }
    return !redo;
  }

  static bool OutOfMemory(const std::exception_ptr& failure) {
    if (!failure)
      return false;
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      return true;
    } catch (const support::RaisedFailure& raised) {
      return raised.number() == support::FailureNumber::OutOfStringSpace;
    } catch (...) {
      return false;
    }
  }

  const WalkOptions& options_;
  int most_ = kUndecided;  // this thread's
  const std::size_t areasPerWorker_;
  std::mutex mutex_;
  std::condition_variable ready_;  // work waiting, or stopping
  std::condition_variable done_;   // a job or the parts' helpers done
  std::deque<Job*> waiting_;
  std::size_t idle_ = 0;                // workers waiting for work
  std::atomic<Job*> awaited_{nullptr};  // the job this thread waits for
  Parts* parts_ = nullptr;
  bool memoryShort_ = false;  // a worker found no memory: none starts
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // this thread's
};

namespace {

// The jobs of a walk: the window of areas read ahead, and the jobs done
// with, kept for later areas.
class JobWindow {
 public:
  bool empty() const { return window_.empty(); }
  std::size_t size() const { return window_.size(); }
  Job& front() { return *window_.front(); }

  // A job at the end of the window for area `number`.
  Job& Add(std::int32_t number) {
    if (spare_.empty()) {
      window_.push_back(std::make_unique<Job>());
    } else {
      window_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    }
    window_.back()->Renew(number);
    return *window_.back();
  }

  // Reads records from area `next` on until the window holds `room` or the
  // list ends, adding those to work on to `read`; false once it has ended.
  bool ReadAhead(std::int32_t& next, std::size_t room,
                 std::vector<Job*>& read) {
    support::FailurePlaceScope place(
        {.subject = &kAreaListSubject, .name = kAreaListName});
    while (size() < room) {
      Job& job = Add(next);
      next = NextArea(next);
      ReadRecord(job, place);
      if (!job.dropped && !job.recordFailure)
        read.push_back(&job);
      if (job.dropped || job.recordFailure || job.endFailure || job.last)
        return false;
    }
    return true;
  }

  // The front job, taken: kept for a later area.
  void PopFront() {
    spare_.push_back(std::move(window_.front()));
    window_.pop_front();
  }

 private:
  // The jobs outlive the workers, who may be at them still.
  std::deque<std::unique_ptr<Job>> window_;
  std::vector<std::unique_ptr<Job>> spare_;
};

}  // namespace

void AreaConsumer::RunInParts(std::size_t count, const PartWork& work) {
  if (workers_ != nullptr) {
    workers_->RunInParts(count, work);
    return;
  }
  for (std::size_t begin = 0; begin < count; begin += kPartSize)
    work(begin, std::min(count, begin + kPartSize));
}

void OpenAreaList() {
  support::FailurePlaceScope place(
      {.subject = &kAreaListSubject, .name = kAreaListName});
  support::OpenForInput(kAreaListName, kAreaListFile);
}

WalkSummary WalkBoard(const WalkOptions& options, AreaConsumer& consumer) {
  WalkSummary summary;
  bool threads = options.jobs != 1;
  const std::size_t room =
      threads ? kRecordsPerThread *
                    static_cast<std::size_t>(
                        options.jobs == 0 ? kMostDefaultJobs : options.jobs)
              : 1;
  const std::size_t batch = threads ? kRecordsPerBatch : 1;
  JobWindow window;
  support::InputFile list;
  WalkWorkers workers(options);
  struct Lend {
    AreaConsumer& consumer;
    ~Lend() { consumer.workers_ = nullptr; }
  } lend{consumer};
  consumer.workers_ = &workers;
  std::vector<Job*> read;
  std::int32_t next = 1;
  bool reading = true;
  for (;;) {
    if (reading && (window.empty() || window.size() + batch <= room)) {
      read.clear();
      reading = window.ReadAhead(next, room, read);
      if (threads && !read.empty())
        threads = workers.Offer(read);
    }
    Job& job = window.front();
    if (job.dropped)
      break;
    if (job.described)
      consumer.Begin({.number = job.area.number, .record = job.area.record});
    if (job.recordFailure)
      std::rethrow_exception(job.recordFailure);
    if (threads)
      workers.Finish(job, list);
    else
      WorkOnArea(options, job, list);
    if (job.failure)
      std::rethrow_exception(job.failure);
    support::Findings told = support::TellLookupNotes(job.notes);
    if (!told.empty()) {
      for (support::Finding& finding : job.area.findings)
        told.push_back(std::move(finding));
      job.area.findings = std::move(told);
    }
    ++summary.records;
    consumer.Take(job.area);
    if (job.endFailure)
      std::rethrow_exception(job.endFailure);
    if (job.last)
      break;
    window.PopFront();
  }
  return summary;
}

std::string AreaLead(std::int32_t number, std::string_view description) {
  return "area " + std::to_string(number) + " (" +
         support::HostText(support::TrimRight(description)) + "): ";
}

void SayAreaFindings(const WalkedArea& area) {
  if (!area.findings.empty())
    support::WarnAll(AreaLead(area.number, area.record.description),
                     area.findings, area.number);
}

void WarnOfLfAreaList(std::int64_t records) {
  if (records <= 1)
    if (std::optional<support::Finding> finding = support::LfLineEndFinding(
            kAreaListName, support::HeldLineEnds(kAreaListFile)))
      support::Warn(finding->warning, finding->text);
}

}  // namespace irtall::bulletin
