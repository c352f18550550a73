// The workers of an archive run: each thread converts the plan's next file
// in a session of its own (as each browser thread has its own state), all of
// them sharing one profile store whose calls take turns. A file's outcome
// (converted, already converted, failed, a full disk) is counted, its read
// point kept only when its page was written, and a page converted before
// gets its thread's read point back when it has none.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>

#include "board/board_url.h"
#include "tool/archive_plan.h"
#include "tool/archive_profiles.h"
#include "tool/archive_progress.h"
#include "tool/batched_read_points.h"
#include "tool/tool_support.h"

namespace tallowen::tool {

struct ArchiveCounts {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> converted{0};
  std::atomic<std::size_t> alreadyConverted{0};
  std::atomic<std::size_t> restored{0};  // read points of pages converted before
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> dropped{0};  // in progress when a second signal came
  std::atomic<bool> diskFull{false};    // a page could not be written for a full disk
};

// What the workers share.
struct ArchiveRun {
  const Plan& plan;
  const BoardAddress& board;
  SessionOptions workerOptions;  // offline: only the thread list downloads
  BatchedReadPoints& profiles;
  OnceThreadList& threadList;
  Progress& progress;
  ArchiveCounts counts;
};

// Converts the plan's files on jobs threads (fewer when there are fewer
// files) until all are done or the run is asked to stop, drawing the progress
// line and storing the read points due meanwhile; what kept a worker from
// starting (its session) stops the others and is given back.
std::exception_ptr RunWorkers(ArchiveRun& run, unsigned jobs);

}  // namespace tallowen::tool
