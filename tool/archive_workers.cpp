// The workers of an archive run.
#include "tool/archive_workers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "convert/title_lookup.h"
#include "tool/archive_stop.h"
#include "tool/convert_files.h"
#include "tool/outcomes.h"
#include "tool/replace_decision.h"

namespace tallowen::tool {
namespace {

enum class FileEnd { kConverted, kAlreadyConverted, kFailed, kDiskFull };

struct FileResult {
  FileEnd end;
  int posts = 0;       // of a page converted before
  std::string detail;  // of a full disk: the file that could not be written
};

// Converts one file; on failure with its lines printed. Whether the page
// replaces the file is decision's (tool/replace_decision.h).
FileResult ConvertOne(const Job& job, Session& session, ConvertFiles& files,
                      ReplaceDecision& decision, Progress& progress) {
  try {
    decision.Start(job.path, job.output);
    const Text source = PathText(job.path);
    files.Start(source, PathText(job.output.empty() ? job.path : job.output), true, decision,
                session.state().datPage);
    const SourceTurn turn(job.path, &DropRequested());
    const SourceReadThrough through(files, turn);
    session.extension().Convert(0, source, job.url, job.getUrl, u"", u"");
  } catch (...) {
    Caught caught = CaughtNow(files.FailedFile(true));
    if (caught.outcome == Outcome::kNotice) return {FileEnd::kAlreadyConverted, caught.posts, ""};
    // A full disk stops the run: told once, by the caller.
    if (caught.diskFull) return {FileEnd::kDiskFull, 0, files.FailedFile(false)};
    // The memory of this file's conversion is given back: the next file may fit.
    if (caught.outOfMemory) caught.message = "not enough memory to convert it; left as it was";
    // A file dropped by a second signal is left as it was, which the summary tells.
    if (!(caught.outcome == Outcome::kFailure && DropRequested()))
      progress.Print([&] { Report(caught, job.path); });
    return {FileEnd::kFailed, 0, ""};
  }
  if (!files.PageWritten()) {
    progress.Print([&] {
      ReportError(job.path,
                  "not converted: the converter declined it (an HTML page, not a dat "
                  "file); left as it was");
    });
    return {FileEnd::kFailed, 0, ""};
  }
  return {FileEnd::kConverted, 0, ""};
}

// One worker: files until none is left or the run stops.
void Work(ArchiveRun& run, std::condition_variable& changed) {
  PosixFileSystem system;
  ReplaceDecision decision(ReplaceRules::kArchive, &DropRequested());
  system.CheckBeforeReplace(&decision);
  ConvertFiles files(system);
  ArchiveProfiles profiles(run.profiles, run.threadList, run.board.bbs, files);
  Session session(run.workerOptions, nullptr, &files, &profiles, &decision.Codec());
  const Text cache = TitleCachePath(session.platform(), run.board.host);
  profiles.Answer(cache, session.state());
  files.Keep(cache);
  ArchiveCounts& counts = run.counts;
  const std::size_t total = run.plan.jobs.size();
  for (;;) {
    if (StopRequested()) break;
    const std::size_t i = counts.next.fetch_add(1);
    if (i >= total) break;
    const Job& job = run.plan.jobs[i];
    const FileResult result = ConvertOne(job, session, files, decision, run.progress);
    // A read point is kept only for a page that was written.
    if (result.end == FileEnd::kConverted) {
      profiles.KeepHeldReadPoint();
    } else {
      profiles.DropHeldReadPoint();
    }
    switch (result.end) {
      case FileEnd::kConverted:
        ++counts.converted;
        break;
      case FileEnd::kAlreadyConverted:
        ++counts.alreadyConverted;
        // A run stopped before it stored this page's read point: it gets
        // the one its conversion stored.
        if (profiles.RestoreReadPoint(job.url, result.posts)) ++counts.restored;
        break;
      case FileEnd::kDiskFull:
        // The run stops between files; the pages written so far are kept.
        // The first file is named, the others in progress only counted.
        RequestStop();
        if (!counts.diskFull.exchange(true)) {
          run.progress.Print([&] {
            ReportError(job.path, "not converted, left as it was: " + result.detail +
                                      " (the disk is full); the run stops after the files in "
                                      "progress, keeping the pages written");
          });
        }
        ++counts.failed;
        break;
      case FileEnd::kFailed:
        if (DropRequested()) {
          ++counts.dropped;
        } else {
          ++counts.failed;
        }
        break;
    }
    // The progress line is drawn on its own clock: the waiting thread is
    // woken for the last file only.
    if (++counts.done == total) changed.notify_one();
  }
}

}  // namespace

std::exception_ptr RunWorkers(ArchiveRun& run, unsigned jobs) {
  using Clock = std::chrono::steady_clock;
  const std::size_t total = run.plan.jobs.size();
  std::mutex finished;
  std::condition_variable changed;
  std::vector<std::thread> workers;
  std::exception_ptr startFailure;
  std::mutex startLock;
  const unsigned n =
      static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(total, 1)));
  for (unsigned k = 0; k < n; ++k) {
    workers.emplace_back([&] {
      try {
        Work(run, changed);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(startLock);
        if (!startFailure) startFailure = std::current_exception();
        RequestStop();
      }
      changed.notify_one();
    });
  }
  {
    std::unique_lock<std::mutex> lock(finished);
    // The line is drawn five times a second at most.
    Clock::time_point drawn = Clock::now();
    while (run.counts.done < total && !StopRequested()) {
      changed.wait_for(lock, std::chrono::milliseconds(200));
      run.profiles.FlushIfDue();
      if (Clock::now() - drawn < std::chrono::milliseconds(200)) continue;
      drawn = Clock::now();
      run.progress.Draw(run.counts.done, run.counts.failed);
    }
  }
  for (std::thread& worker : workers) worker.join();
  return startFailure;
}

}  // namespace tallowen::tool
