// The tool's one error policy, as com/automation.h is the COM boundary's:
// the exit codes; the outcomes a command, or one file of an archive run, can
// have; the one mapping from a caught failure to the lines that tell it and
// its outcome (CaughtNow); and the written precedence of an archive run's
// exit status (ArchiveExitStatus). Every line goes to standard error as
// "tallowen: [NAME: ]TEXT" through ReportError or ReportFailure.
#pragma once

#include <stdexcept>
#include <string>

#include "board/failure.h"
#include "tool/help.h"

namespace tallowen::tool {

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// An archive run stopped by a signal, and the tool ended by one: + its number.
constexpr int kExitSignalBase = 128;

enum class Outcome {
  kDone,         // exit 0
  kNotice,       // said on standard error and still done (a page already converted): 0
  kUsage,        // bad usage, said with a pointer to --help: 2
  kRefused,      // a file the tool will not convert, nothing of it changed: 1
  kFailure,      // the component or the system failed (memory included): 1
  kStorageLost,  // what was to be kept could not be written: read points, titles,
                 // a page on a full disk: 1
  kStopped,      // a signal stopped an archive run: 128 + the signal
};

int ExitCodeOf(Outcome outcome, int signal = 0);

// Bad usage: the message names the option or argument at fault.
class UsageError : public std::runtime_error {
 public:
  UsageError(const CommandHelp* command, const std::string& message)
      : std::runtime_error(message), command_(command) {}
  const CommandHelp* Command() const { return command_; }

 private:
  const CommandHelp* command_;
};

// A file the tool will not replace (nor write a page of); the message says
// why. Nothing of the file has been changed.
class RefusedFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A dat download that already is the page this component made of one:
// converting it again would turn every post into nothing. posts: the page's
// number of posts, the read point its conversion stored.
class AlreadyConverted : public std::runtime_error {
 public:
  AlreadyConverted(const std::string& message, int posts)
      : std::runtime_error(message), posts_(posts) {}
  int Posts() const { return posts_; }

 private:
  int posts_;
};

// A caught exception as the tool tells it.
struct Caught {
  Outcome outcome;
  std::string message;    // the first line, after "tallowen: [NAME: ]"
  std::string detail;     // a second line, or empty
  bool diskFull = false;  // a write failed for a full disk (ENOSPC, EDQUOT)
  bool outOfMemory = false;
  int posts = 0;  // of a page already converted
};

// The one mapping, called in a catch block: UsageError is usage; a page
// already converted a notice; RefusedFile refused; a Failure "error N:
// DESCRIPTION" with its detail (else fileDetail, which file failed), storage
// lost for a full disk; out of memory and any other exception a failure.
Caught CaughtNow(const std::string& fileDetail = "");
// Its lines, for the file name (empty: none).
void Report(const Caught& caught, const std::string& name);

// How an archive run ended, and its exit status in this precedence: what
// was to be kept and was not (read points, titles, a full disk) gives 1, as
// the user must act before trusting the archive; else a stop by a signal
// gives 128 + the signal, as a shell expects of a run it interrupted; else
// any file failed or refused gives 1; else 0.
struct ArchiveEnd {
  bool storageLost = false;
  int stopSignal = 0;  // 0: not stopped by a signal
  bool anyFailed = false;
};
int ArchiveExitStatus(const ArchiveEnd& end);

// "tallowen: [NAME: ]error N: DESCRIPTION" on standard error and, below it,
// what was at fault: the failure's own detail, or else fallbackDetail. name
// is shown with DisplayName; empty for none.
void ReportFailure(const Failure& failure, const std::string& name,
                   const std::string& fallbackDetail = "");
// "tallowen: [NAME: ]MESSAGE" on standard error.
void ReportError(const std::string& name, const std::string& message);

}  // namespace tallowen::tool
