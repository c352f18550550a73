// The tool's error policy.
#include "tool/outcomes.h"

#include <cstdio>
#include <exception>
#include <new>

#include "tool/tool_support.h"

namespace tallowen::tool {
namespace {

// An empty name gives "tallowen: " alone; any other name is passed through DisplayName before it
// is shown, so every line reads "tallowen: [NAME: ]TEXT".
std::string Prefix(const std::string& name) {
  return name.empty() ? "tallowen: " : "tallowen: " + DisplayName(name) + ": ";
}

}  // namespace

int ExitCodeOf(Outcome outcome, int signal) {
  switch (outcome) {
    case Outcome::kDone:
    case Outcome::kNotice:
      return kExitDone;
    case Outcome::kUsage:
      return kExitUsage;
    case Outcome::kRefused:
    case Outcome::kFailure:
    case Outcome::kStorageLost:
      return kExitFailure;
    case Outcome::kStopped:
      // The signal's number is added to the base, so a run stopped by signal 2 exits with 130.
      return kExitSignalBase + signal;
  }
  // Reached only for a value outside the enumerators.
  return kExitFailure;
}

Caught CaughtNow(const std::string& fileDetail) {
  try {
    // Rethrows the exception being handled, so this must run inside a catch block. The three
    // runtime_error subclasses are caught before std::exception, or they would be reported as
    // plain failures.
    throw;
  } catch (const UsageError& e) {
    return {Outcome::kUsage, e.what(), ""};
  } catch (const AlreadyConverted& e) {
    Caught caught{Outcome::kNotice, e.what(), ""};
    caught.posts = e.Posts();
    return caught;
  } catch (const RefusedFile& e) {
    return {Outcome::kRefused, e.what(), ""};
  } catch (const Failure& f) {
    Caught caught{Outcome::kFailure, "error " + std::to_string(f.Code()) + ": " + f.what(),
                  f.Detail().empty() ? fileDetail : f.Detail()};
    // A full disk keeps the failure's lines but becomes storage lost. Its exit code is still 1.
    if (f.Number() == ErrorNumber::DiskFull) {
      caught.outcome = Outcome::kStorageLost;
      caught.diskFull = true;
    }
    return caught;
  } catch (const std::bad_alloc&) {
    Caught caught{Outcome::kFailure, "out of memory", ""};
    caught.outOfMemory = true;
    return caught;
  } catch (const std::exception& e) {
    return {Outcome::kFailure, e.what(), ""};
  }
}

// Both lines go out in one fputs. The detail line is added only when the detail is not empty.
void Report(const Caught& caught, const std::string& name) {
  const std::string prefix = Prefix(name);
  std::string text = prefix + caught.message + "\n";
  if (!caught.detail.empty()) text += prefix + caught.detail + "\n";
  std::fputs(text.c_str(), stderr);
}

// The checks run in the header's precedence. Storage lost together with a stop by signal 2 gives
// 1, not 130.
int ArchiveExitStatus(const ArchiveEnd& end) {
  if (end.storageLost) return ExitCodeOf(Outcome::kStorageLost);
  if (end.stopSignal > 0) return ExitCodeOf(Outcome::kStopped, end.stopSignal);
  if (end.anyFailed) return ExitCodeOf(Outcome::kFailure);
  return ExitCodeOf(Outcome::kDone);
}

void ReportFailure(const Failure& failure, const std::string& name,
                   const std::string& fallbackDetail) {
  const std::string prefix = Prefix(name);
  std::string text =
      prefix + "error " + std::to_string(failure.Code()) + ": " + failure.what() + "\n";
  // The failure's own detail wins. The fallback is shown only when the failure has none.
  const std::string& detail = failure.Detail().empty() ? fallbackDetail : failure.Detail();
  if (!detail.empty()) text += prefix + detail + "\n";
  std::fputs(text.c_str(), stderr);
}

void ReportError(const std::string& name, const std::string& message) {
  std::fputs((Prefix(name) + message + "\n").c_str(), stderr);
}

}  // namespace tallowen::tool
