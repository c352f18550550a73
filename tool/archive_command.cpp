// convert --board: the dat files of one board converted together, on every
// processor. The run in its steps, each in a file of its own: the plan (the
// board, the output folder, the files: archive_plan), the workers
// (archive_workers), over the replace-or-keep decision of each file
// (replace_decision), the progress line (archive_progress); here the store
// they share, the summary and the exit status (outcomes.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_temp_files.h"
#include "tool/archive_plan.h"
#include "tool/archive_profiles.h"
#include "tool/archive_progress.h"
#include "tool/archive_stop.h"
#include "tool/archive_workers.h"
#include "tool/batched_read_points.h"
#include "tool/commands.h"
#include "tool/outcomes.h"
#include "tool/tool_support.h"

namespace tallowen::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Read points written at once: a rewrite of the settings file for every
// thousand threads instead of one for each.
constexpr std::size_t kReadPointBatch = 1000;

unsigned JobsOf(const CommandLine& line) {
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  if (const std::optional<std::string> given = line.Value("jobs")) {
    char* end = nullptr;
    const long n = std::strtol(given->c_str(), &end, 10);
    if (given->empty() || *end != '\0' || n < 1 || n > 1024)
      line.Fail("option '--jobs' needs a number from 1 to 1024, not '" + DisplayName(*given) + "'");
    jobs = static_cast<unsigned>(n);
  }
  return jobs;
}

// The summary line on standard output: what the run's end left.
void PrintSummary(const Plan& plan, const ArchiveCounts& counts, std::size_t notStored,
                  double seconds) {
  const std::size_t total = plan.jobs.size();
  const std::size_t done = counts.done;
  const std::size_t failed = counts.failed + plan.refused;
  std::printf("tallowen: converted %s of %s files in %.1f s (%.0f files/s); ",
              Grouped(counts.converted).c_str(), Grouped(total + plan.refused).c_str(), seconds,
              seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
  if (counts.alreadyConverted > 0) {
    std::printf("%s already converted", Grouped(counts.alreadyConverted).c_str());
    if (counts.restored > 0)
      std::printf(" (%s of them given back their read points)", Grouped(counts.restored).c_str());
    std::printf("; ");
  }
  std::printf("%s failed", Grouped(failed).c_str());
  if (plan.refused > 0)
    std::printf(" (%s refused before converting)", Grouped(plan.refused).c_str());
  if (plan.leftOut > 0)
    std::printf("; %s other files left out (not named *.dat)", Grouped(plan.leftOut).c_str());
  if (notStored > 0) std::printf("; %s read points not stored", Grouped(notStored).c_str());
  const std::string stopper = counts.diskFull ? std::string("a full disk") : StopSignalName();
  if (done < total) {
    std::printf("; stopped by %s: %s not started, the first of them %s", stopper.c_str(),
                Grouped(total - done).c_str(), DisplayName(plan.jobs[done].path).c_str());
  } else if (counts.dropped > 0) {
    std::printf("; stopped by %s", stopper.c_str());
  }
  if (counts.dropped > 0) {
    std::printf("; %s in progress dropped by a second signal and left as they were",
                Grouped(counts.dropped).c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int RunArchiveCommand(const CommandLine& line) {
  const SessionOptions options = ReadSessionOptions(line);
  const BoardAddress board = BoardOf(line, *line.Value("board"));
  for (const char* unused : {"ref-url", "context-type"}) {
    if (line.Flag(unused))
      line.Fail(std::string("option '--") + unused + "' goes without '--board' only");
  }
  const unsigned jobs = JobsOf(line);
  const std::vector<std::string>& named = line.Operands();
  if (named.empty()) line.Fail("missing FILE or FOLDER");
  const std::optional<std::string> outputFolder = OutputFolderOf(line, named);
  const Plan plan = PlanArchive(board, outputFolder, named);

  // The run folders that killed runs left (one killed during its list
  // download): swept by every run, also one that downloads nothing.
  const char* temp = std::getenv("TMPDIR");
  RemoveLeftTemporaries(temp != nullptr && *temp != '\0' ? temp : "/tmp", Left::Folders);

  const Clock::time_point start = Clock::now();
  Progress progress(plan.jobs.size(), start);
  // A stop is acknowledged at once, whatever the run waits for meanwhile (a
  // file's turn, the settings file's lock, the list's download).
  OnStopSignal([&progress](int signal, int taken) { progress.Stopping(signal, taken); });
  StopBetweenFilesOnSignals();
  // One store for every worker: its calls take turns. The read points go to
  // it in batches (a run killed outright loses its last batch, never the file;
  // the next run gives the pages their read points back).
  Cp932CodePage ansi;
  PosixFileSystem profileFiles;
  profileFiles.SweepOlderTemporaryNames();
  ProfileFileStore store(ansi, &profileFiles, PathBytes);
  store.SetNotices(
      StoreNotices([&progress](const std::function<void()>& print) { progress.Print(print); }));
  BatchedReadPoints profiles(store, kReadPointBatch);
  // The titles: the cache, else the list (one download for the run, given
  // up on a stop), else the dat file. The component's own lookup in the
  // workers then never downloads nor deletes the cache. Stored read points
  // are not read (tool/archive_profiles.h).
  SessionOptions listOptions = options;
  listOptions.host.abandon = &StopFlag();
  OnceThreadList threadList(listOptions, board, profiles);
  ArchiveRun run{plan, board, options, profiles, threadList, progress, {}};
  run.workerOptions.host.offline = true;
  const std::exception_ptr startFailure = RunWorkers(run, jobs);

  // A batch that failed before is tried once more; what still fails is named.
  const bool stored = profiles.Flush();
  progress.Clear();
  const std::size_t notStored = stored ? 0 : profiles.NotStored();
  // That was the last try: the summary says what the run leaves.
  profiles.Forget();
  if (!stored) {
    ReportError(PathBytes(profiles.NotStoredFile()),
                "the read points of " + Grouped(notStored) +
                    " converted files could not be stored; the next run over these files gives "
                    "them back");
  }
  // The other writes (title caches) are named too: nothing is lost without a word.
  const std::size_t otherFailures = store.FailedWrites();
  if (otherFailures > 0) {
    ReportError(PathBytes(store.LastFailedFile()),
                "could not be written (" + Grouped(otherFailures) +
                    (otherFailures == 1 ? " write" : " writes") +
                    " failed); the titles it was to keep are lost");
  }
  if (startFailure) std::rethrow_exception(startFailure);

  PrintSummary(plan, run.counts, notStored,
               std::chrono::duration<double>(Clock::now() - start).count());
  const bool stoppedBySignal =
      !run.counts.diskFull && (run.counts.done < plan.jobs.size() || run.counts.dropped > 0);
  return ArchiveExitStatus({notStored > 0 || otherFailures > 0 || run.counts.diskFull,
                            stoppedBySignal ? StopSignal() : 0,
                            run.counts.failed + plan.refused > 0});
}

}  // namespace tallowen::tool
