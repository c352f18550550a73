// The temporary files and folders of this process: their names, a record of
// those in use that a signal handler can remove, and the removal of those that
// an interrupted run left behind.
#pragma once

#include <chrono>
#include <string>

namespace tallowen {

// A temporary file or folder of this process, noted from just after its
// creation until it is renamed or removed (this object does neither), so that
// an interruption in between removes it. A folder goes with all it holds.
class NotedTemporary {
 public:
  enum class Kind { File, Folder };
  NotedTemporary(const std::string& path, Kind kind);
  ~NotedTemporary();
  NotedTemporary(const NotedTemporary&) = delete;
  NotedTemporary& operator=(const NotedTemporary&) = delete;

 private:
  int slot_;  // -1: not noted (the record is full or the path too long)
};

// Removes every temporary noted now. Async-signal-safe: it only reads the fixed
// record and calls openat, getdents64, unlinkat and close.
void RemoveNotedTemporaries();

// The name of a temporary file beside target (a leading dot keeps it out of
// listings; the process number and counter keep it apart from every other
// writer's), and whether a name is one of ours, or one that earlier versions
// gave (".NAME.PID.N.tmp" beside a page, "NAME.N.tmp" beside a profile file).
std::string TemporaryNameBeside(const std::string& target, unsigned counter);
bool IsTemporaryFileName(const std::string& name);

// The prefix of the run's own folders under $TMPDIR ("tallowen-" and six
// characters, as mkdtemp fills them in).
constexpr char kTemporaryFolderPrefix[] = "tallowen-";
bool IsTemporaryFolderName(const std::string& name);

// Marks a run's folder as in use for as long as the descriptor returned stays
// open (a shared lock on the folder, which dies with the process), so that no
// other run removes it however old it is; -1 when the folder cannot be opened.
int HoldTemporaryFolder(const std::string& path);

// A temporary file or folder untouched for this long is no longer written by
// anyone: a writer writes its file whole and renames it within one call, and a
// run's folder lives only while the run does. Removing one under a writer that
// was stopped that long only makes that writer's rename, and so its write, fail.
constexpr std::chrono::seconds kLeftTemporaryAge{60 * 60};

// Removes the temporary files (or, with folders, the temporary folders) in
// folder that are older than age. Each folder is looked through once per
// process; failures are ignored.
void RemoveLeftTemporaries(const std::string& folder, bool folders,
                           std::chrono::seconds age = kLeftTemporaryAge);

}  // namespace tallowen
