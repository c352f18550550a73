// convert --board: the dat files of one board converted together, on every
// processor. Each worker thread has its own session (its own ExtensionState,
// as each browser thread has); all of them share one profile store, whose
// calls take turns, so that read points and title caches stay whole.
#include <dirent.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "board/board_url.h"
#include "tool/archive_profiles.h"
#include "tool/archive_stop.h"
#include "tool/batched_read_points.h"
#include "tool/commands.h"
#include "tool/convert_files.h"
#include "tool/replace_decision.h"
#include "tool/tool_support.h"

namespace tallowen::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Read points written at once: a rewrite of the settings file for every
// thousand threads instead of one for each.
constexpr std::size_t kReadPointBatch = 1000;

struct Job {
  std::string path;    // as given or found, bytes
  std::string output;  // bytes; empty: in place
  Text url;
  Text getUrl;
};

// The thread's key when name (the last part of a path) is KEY.dat with KEY
// in digits; nothing otherwise.
std::optional<std::string> KeyOfName(const std::string& name) {
  constexpr std::string_view kSuffix = ".dat";
  if (name.size() <= kSuffix.size() || name.compare(name.size() - 4, 4, kSuffix) != 0)
    return std::nullopt;
  const std::string key = name.substr(0, name.size() - 4);
  if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return key;
}

bool EndsWithDat(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0;
}

std::string BaseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.find_last_of('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::optional<std::string> RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool IsInside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          (folder == "/" || path[folder.size()] == '/'));
}

// The board's address from http://HOST/BBS/ or its thread list URL
// http://HOST/BBS/subback.html, and nothing else: HOST a host name (letters,
// digits, "-" and "."; no user, password or port), BBS an ASCII board name
// (letters, digits, "_" and "-"), no further path. The component's own parse
// takes more (any scheme, a path of several parts whose first is the board,
// any character), which for an archive would store its read points under
// keys that no browser ever converts.
BoardAddress BoardOf(const CommandLine& line, const std::string& board) {
  const auto fail = [&] {
    line.Fail("option '--board' takes a board's URL, http://HOST/BBS/ or "
              "http://HOST/BBS/subback.html (HOST a host name without user, password or port, "
              "BBS letters, digits, '_' or '-'), not '" + DisplayName(board) + "'");
  };
  constexpr std::string_view kScheme = "http://";
  if (board.compare(0, kScheme.size(), kScheme) != 0) fail();
  const std::string rest = board.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) fail();
  const std::string host = rest.substr(0, slash);
  std::string path = rest.substr(slash + 1);
  constexpr std::string_view kList = "subback.html";
  if (path.size() > kList.size() && path.compare(path.size() - kList.size(), kList.size(), kList) == 0)
    path.resize(path.size() - kList.size());
  if (path.size() < 2 || path.back() != '/') fail();
  const std::string bbs = path.substr(0, path.size() - 1);
  const auto isAlnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (host.empty() || host.front() == '.' || host.front() == '-' ||
      !std::all_of(host.begin(), host.end(),
                   [&](char c) { return isAlnum(c) || c == '-' || c == '.'; }) ||
      !std::all_of(bbs.begin(), bbs.end(),
                   [&](char c) { return isAlnum(c) || c == '-' || c == '_'; }))
    fail();
  BoardAddress address;
  if (ParseBoardURL(FromUtf8("http://" + host + "/" + bbs + "/subback.html"), address) != kTrue16 ||
      address.bbs != FromUtf8(bbs) || address.host != FromUtf8(host))
    fail();
  return address;
}

// What the run found to do and what it refused before converting anything.
struct Plan {
  std::vector<Job> jobs;
  std::size_t refused = 0;
  std::size_t leftOut = 0;  // files of a folder not named *.dat
};

class Planner {
 public:
  Planner(const BoardAddress& board, std::optional<std::string> outputFolder)
      : board_(board), outputFolder_(std::move(outputFolder)) {}

  void AddNamed(const std::string& path) {
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0;
    if (found && S_ISDIR(st.st_mode)) {
      AddFolder(path);
    } else {
      AddFile(path, found ? &st : nullptr);
    }
  }

  Plan Take() { return std::move(plan_); }

 private:
  void Refuse(const std::string& path, const std::string& why) {
    ReportError(path, why);
    ++plan_.refused;
  }

  void AddFolder(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (dir == nullptr) {
      Refuse(folder, "the folder cannot be read");
      return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = Joined(folder, name);
      // Looked up in the folder listed, not along the whole path again.
      struct stat st;
      const bool found = fstatat(dirfd(dir.get()), name.c_str(), &st, 0) == 0;
      if (found && S_ISDIR(st.st_mode)) {
        Refuse(path, "a folder inside a folder; folders are not searched");
      } else if (!EndsWithDat(name)) {
        ++plan_.leftOut;  // a README, a list, a page saved beside the dat files
      } else {
        AddFile(path, found ? &st : nullptr);
      }
    }
  }

  // st: the file's status as the listing found it; nullptr when it has none.
  void AddFile(const std::string& path, const struct stat* st) {
    const std::optional<std::string> key = KeyOfName(BaseName(path));
    if (!key) {
      Refuse(path, "not named KEY.dat with KEY in digits; not converted");
      return;
    }
    if (st != nullptr) {
      const auto [at, added] = seen_.try_emplace({st->st_dev, st->st_ino}, path);
      if (!added) {
        ReportError(path, "the same file as " + DisplayName(at->second) + "; converted once");
        return;
      }
    }
    Job job{path, "", u"", u""};
    if (outputFolder_) {
      job.output = Joined(*outputFolder_, BaseName(path));
      const auto [at, added] = outputs_.try_emplace(job.output, path);
      if (!added) {
        Refuse(path, "its page would be written to " + DisplayName(job.output) + " as well as " +
                         DisplayName(at->second) + "'s; not converted");
        return;
      }
    }
    BoardAddress thread = board_;
    thread.key = FromUtf8(*key);
    job.url = ThreadPageURL(board_, thread.key);
    job.getUrl = DatURL(thread);
    plan_.jobs.push_back(std::move(job));
  }

  const BoardAddress& board_;
  const std::optional<std::string> outputFolder_;
  Plan plan_;
  std::map<std::pair<dev_t, ino_t>, std::string> seen_;
  std::map<std::string, std::string> outputs_;
};

std::string Grouped(std::size_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// The line a terminal shows while the files are converted.
class Progress {
 public:
  Progress(std::size_t total, Clock::time_point start)
      : shown_(isatty(STDERR_FILENO) == 1), total_(total), start_(start) {}

  // Under the lock of the stream: a line printed over the progress line.
  void Print(const std::function<void()>& print) {
    const std::lock_guard<std::mutex> lock(stream_);
    if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    print();
  }

  void Draw(std::size_t done, std::size_t failed) {
    if (!shown_) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
    const std::string counts = Grouped(done) + "/" + Grouped(total_) + " files, " +
                               Grouped(failed) + " failed";
    // The line fits the terminal's width: a line that wrapped would scroll at
    // every redraw. Shorter forms first, then cut.
    const std::size_t width = TerminalWidth();
    std::string line = "tallowen: " + counts + ", " + rate + " files/s";
    if (width > 0 && line.size() >= width) line = counts + ", " + rate + "/s";
    if (width > 0 && line.size() >= width) line = counts;
    if (width > 0 && line.size() >= width) line.resize(width - 1);
    const std::lock_guard<std::mutex> lock(stream_);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }

  // On a terminal: a line saying at once what a stop signal does.
  void Stopping(int signal, int taken) {
    if (!shown_) return;
    const std::string name = signal == SIGINT ? "Ctrl-C" : SignalName(signal);
    Print([&] {
      ReportError("", taken == 1 ? name + ": stopping after the files in progress, then storing "
                                          "the read points (" + name +
                                          " again drops the files in progress)\u2026"
                                 : name + " again: dropping the files in progress, then storing "
                                          "the read points (a third ends the tool at once, "
                                          "a later run gives the read points back)\u2026");
    });
  }

  void Clear() {
    const std::lock_guard<std::mutex> lock(stream_);
    if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

 private:
  // The terminal's columns, 0 when it does not tell.
  static std::size_t TerminalWidth() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
  }

  const bool shown_;
  const std::size_t total_;
  const Clock::time_point start_;
  std::mutex stream_;
  bool drawn_ = false;
};

struct Counts {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> converted{0};
  std::atomic<std::size_t> alreadyConverted{0};
  std::atomic<std::size_t> restored{0};  // read points of pages converted before
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> dropped{0};  // in progress when a second signal came
  std::atomic<bool> diskFull{false};     // a page could not be written for a full disk
};

enum class Outcome { Converted, AlreadyConverted, Failed, DiskFull };

struct Result {
  Result(Outcome o, int p = 0, std::string d = {}) : outcome(o), posts(p), detail(std::move(d)) {}
  Outcome outcome;
  int posts;           // of a page converted before
  std::string detail;  // of a full disk: the file that could not be written
};

// Converts one file; on failure with its lines printed. A page converted
// before, by an earlier or a parallel run, is left as it is. Whether the page
// replaces the file is decision's (tool/replace_decision.h).
Result ConvertOne(const Job& job, Session& session, ConvertFiles& files,
                   ReplaceDecision& decision, Progress& progress) {
  const auto report = [&](const std::function<void()>& print) { progress.Print(print); };
  try {
    decision.Start(job.path, job.output);
    const Text source = PathText(job.path);
    files.Start(source, PathText(job.output.empty() ? job.path : job.output), true, decision,
                session.state().datPage);
    const SourceTurn turn(job.path, &DropRequested());
    const SourceReadThrough through(files, turn);
    session.extension().Convert(0, source, job.url, job.getUrl, u"", u"");
  } catch (const AlreadyConverted& converted) {
    return {Outcome::AlreadyConverted, converted.Posts()};
  } catch (const RefusedFile& refused) {
    report([&] { ReportError(job.path, refused.what()); });
    return {Outcome::Failed};
  } catch (const Failure& failure) {
    // A full disk stops the run: told once, by the caller.
    if (failure.Number() == ErrorNumber::DiskFull)
      return {Outcome::DiskFull, 0, files.FailedFile(false)};
    // A file dropped by a second signal is left as it was, which the summary tells.
    if (!DropRequested()) report([&] { ReportFailure(failure, job.path, files.FailedFile(true)); });
    return {Outcome::Failed};
  } catch (const std::bad_alloc&) {
    // The memory of this file's conversion is given back: the next file may fit.
    report([&] {
      ReportError(job.path, "not enough memory to convert it; left as it was");
    });
    return {Outcome::Failed};
  }
  if (!files.PageWritten()) {
    report([&] {
      ReportError(job.path,
                  "not converted: the converter declined it (an HTML page, not a dat "
                  "file); left as it was");
    });
    return {Outcome::Failed};
  }
  return {Outcome::Converted};
}

}  // namespace

int RunArchiveCommand(const CommandLine& line) {
  const SessionOptions options = ReadSessionOptions(line);
  const BoardAddress board = BoardOf(line, *line.Value("board"));
  for (const char* unused : {"ref-url", "context-type"}) {
    if (line.Flag(unused))
      line.Fail(std::string("option '--") + unused + "' goes without '--board' only");
  }
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  if (const std::optional<std::string> given = line.Value("jobs")) {
    char* end = nullptr;
    const long n = std::strtol(given->c_str(), &end, 10);
    if (given->empty() || *end != '\0' || n < 1 || n > 1024)
      line.Fail("option '--jobs' needs a number from 1 to 1024, not '" + DisplayName(*given) + "'");
    jobs = static_cast<unsigned>(n);
  }
  const std::vector<std::string>& named = line.Operands();
  if (named.empty()) line.Fail("missing FILE or FOLDER");

  std::optional<std::string> outputFolder = line.Value("output");
  if (outputFolder) {
    if (*outputFolder == "-") line.Fail("option '--output' with '--board' needs a folder, not '-'");
    struct stat st;
    const bool exists = stat(outputFolder->c_str(), &st) == 0;
    if (exists && !S_ISDIR(st.st_mode)) {
      line.Fail("option '--output' with '--board' needs a folder; " + DisplayName(*outputFolder) +
                " is not one");
    }
    // Pages written into a folder being converted would be converted again
    // on the next run, or overwrite the dat files they come from.
    std::optional<std::string> real = RealPath(*outputFolder);
    if (!exists) {
      std::string trimmed = *outputFolder;
      while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
      const std::string name = BaseName(trimmed);
      const std::string parent = trimmed.substr(0, trimmed.size() - name.size());
      real = RealPath(parent.empty() ? "." : parent);
      if (real) *real = Joined(*real, name);
    }
    for (const std::string& path : named) {
      struct stat input;
      const bool isFolder = stat(path.c_str(), &input) == 0 && S_ISDIR(input.st_mode);
      if (isFolder) {
        const std::optional<std::string> folder = RealPath(path);
        if (real && folder && IsInside(*real, *folder))
          line.Fail("option '--output': " + DisplayName(*outputFolder) + " lies inside " +
                    DisplayName(path) + ", a folder being converted");
        continue;
      }
      // A file's own folder, however the file is named (DIR/*.dat, ./x.dat,
      // through a symbolic link to the folder): its page would replace it.
      std::string trimmed = path;
      const std::string name = BaseName(trimmed);
      const std::string parent = trimmed.substr(0, trimmed.size() - name.size());
      const std::optional<std::string> folder = RealPath(parent.empty() ? "." : parent);
      if (real && folder && *real == *folder)
        line.Fail("option '--output': " + DisplayName(*outputFolder) + " is the folder of " +
                  DisplayName(path) + ", a file being converted, whose page would replace it");
    }
    if (!exists && mkdir(outputFolder->c_str(), 0777) != 0) {
      line.Fail("option '--output': the folder " + DisplayName(*outputFolder) +
                " cannot be created");
    }
  }

  Planner planner(board, outputFolder);
  for (const std::string& path : named) planner.AddNamed(path);
  const Plan plan = planner.Take();
  const std::size_t total = plan.jobs.size();

  const Clock::time_point start = Clock::now();
  Progress progress(total, start);
  // A stop is acknowledged at once, whatever the run waits for meanwhile (a
  // file's turn, the settings file's lock, the list's download).
  OnStopSignal([&progress](int signal, int taken) { progress.Stopping(signal, taken); });
  StopBetweenFilesOnSignals();
  Counts counts;
  // One store for every worker: its calls take turns. The read points go to
  // it in batches (a run killed outright loses its last batch, never the file).
  Cp932CodePage ansi;
  PosixFileSystem profileFiles;
  profileFiles.SweepOlderTemporaryNames();
  ProfileFileStore store(ansi, &profileFiles, PathBytes);
  store.SetNotices(
      StoreNotices([&progress](const std::function<void()>& print) { progress.Print(print); }));
  BatchedReadPoints profiles(store, kReadPointBatch);
  // The titles: the cache, else the list (one download for the run), else
  // the dat file. The component's own lookup in the workers then never
  // downloads nor deletes the cache. Stored read points are not read
  // (tool/archive_profiles.h).
  SessionOptions listOptions = options;
  listOptions.host.abandon = &StopFlag();
  OnceThreadList threadList(listOptions, board, profiles);
  SessionOptions workerOptions = options;
  workerOptions.host.offline = true;
  std::mutex finished;
  std::condition_variable changed;

  const auto work = [&] {
    PosixFileSystem system;
    ReplaceDecision decision(ReplaceRules::kArchive, &DropRequested());
    system.CheckBeforeReplace(&decision);
    ConvertFiles files(system);
    Cp932CodePage workerAnsi;
    ArchiveProfiles workerProfiles(profiles, threadList, board.bbs, files, workerAnsi);
    Session session(workerOptions, nullptr, &files, &workerProfiles);
    const Text cache = TitleCachePath(session.platform(), board.host);
    workerProfiles.Answer(cache, session.state().settingsPath);
    files.Keep(cache);
    for (;;) {
      if (StopRequested()) break;
      const std::size_t i = counts.next.fetch_add(1);
      if (i >= total) break;
      const Result result = ConvertOne(plan.jobs[i], session, files, decision, progress);
      // A read point is kept only for a page that was written.
      if (result.outcome == Outcome::Converted) {
        workerProfiles.KeepHeldReadPoint();
      } else {
        workerProfiles.DropHeldReadPoint();
      }
      switch (result.outcome) {
        case Outcome::Converted:
          ++counts.converted;
          break;
        case Outcome::AlreadyConverted:
          ++counts.alreadyConverted;
          // A run stopped before it stored this page's read point: it gets
          // the one its conversion stored.
          if (workerProfiles.RestoreReadPoint(plan.jobs[i].url, result.posts)) ++counts.restored;
          break;
        case Outcome::DiskFull:
          // The run stops between files; the pages written so far are kept.
          // The first file is named, the others in progress only counted.
          RequestStop();
          if (!counts.diskFull.exchange(true)) {
            progress.Print([&] {
              ReportError(plan.jobs[i].path,
                          "not converted, left as it was: " + result.detail +
                              " (the disk is full); the run stops after the files in progress, "
                              "keeping the pages written");
            });
          }
          ++counts.failed;
          break;
        case Outcome::Failed:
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
  };
  std::vector<std::thread> workers;
  std::exception_ptr startFailure;
  {
    std::mutex startLock;
    const unsigned n =
        static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(total, 1)));
    for (unsigned k = 0; k < n; ++k) {
      workers.emplace_back([&] {
        try {
          work();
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
      Clock::time_point drawn = start;
      while (counts.done < total && !StopRequested()) {
        changed.wait_for(lock, std::chrono::milliseconds(200));
        profiles.FlushIfDue();
        if (Clock::now() - drawn < std::chrono::milliseconds(200)) continue;
        drawn = Clock::now();
        progress.Draw(counts.done, counts.failed);
      }
    }
    for (std::thread& worker : workers) worker.join();
  }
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

  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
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
    std::printf("; stopped by %s", StopSignalName().c_str());
  }
  if (counts.dropped > 0) {
    std::printf("; %s in progress dropped by a second signal and left as they were",
                Grouped(counts.dropped).c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
  if (notStored > 0 || otherFailures > 0 || counts.diskFull) return kExitFailure;
  if (done < total || counts.dropped > 0) return 128 + StopSignal();
  return failed == 0 ? 0 : kExitFailure;
}

}  // namespace tallowen::tool
