// The temporary files and folders of this process: their names, a record of
// those in use that a signal handler can remove, and the removal of those that
// an interrupted run left behind.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace tallowen {

// The turn of the calling thread's part of the record of temporaries: held
// while a temporary is created and noted, so that a removal of the noted ones
// (a signal, taken by the tool's signal thread) never falls between the two.
std::unique_lock<std::mutex> TemporaryRecordTurn();

// A temporary file or folder of this process, noted from just after it was
// created exclusively (never before: the name might be another's until then)
// until it is renamed or removed (this object does neither), so that an
// interruption in between removes it. A folder goes with all it holds. turn:
// held since before the creation.
class NotedTemporary {
 public:
  enum class Kind { File, Folder };
  struct Part;  // a part of the record (posix_temp_files.cpp)
  // turn: the calling thread's, from TemporaryRecordTurn.
  NotedTemporary(const std::string& path, Kind kind, const std::unique_lock<std::mutex>& turn);
  ~NotedTemporary();
  NotedTemporary(const NotedTemporary&) = delete;
  NotedTemporary& operator=(const NotedTemporary&) = delete;

 private:
  unsigned long id_;
  Part* part_ = nullptr;  // the part of the record it is noted in
};

// Removes every temporary noted now, and keeps the record's turn for good, so
// that nothing is created after it: call only as the process ends.
void RemoveNotedTemporaries();

// The name of a temporary file beside target (a leading dot keeps it out of
// listings; the process number and counter keep it apart from every other
// writer's): ".NAME.tallowen-PID-N.tmp". Whether a name is one of ours, or
// one that earlier versions gave (".NAME.PID.N.tmp" beside a page,
// "NAME.N.tmp" beside a profile file).
std::string TemporaryNameBeside(const std::string& target, unsigned counter);
bool IsTemporaryFileName(const std::string& name);

// The run's own folders under $TMPDIR: "tallowen-PID-" and six characters
// (as mkdtemp fills them in); earlier versions made "tallowen-" and six.
constexpr char kTemporaryFolderPrefix[] = "tallowen-";
std::string TemporaryFolderPattern(const std::string& parent);
bool IsTemporaryFolderName(const std::string& name);

// Marks a run's folder, or a temporary file until it is renamed, as in use
// for as long as the descriptor stays open (a shared lock, which dies with
// the process), so that no other run removes it however old it is. The
// folder's descriptor is returned, -1 when it cannot be opened; the file is
// marked on the descriptor that writes it, opened for reading and writing.
int HoldTemporaryFolder(const std::string& path);
void HoldTemporaryFile(int fd);

// How old a temporary file or folder must be before it is removed when no
// lock can tell (see RemoveLeftTemporaries): a writer writes its file whole
// and renames it within one call, and a run's folder lives only while the run
// does.
constexpr std::chrono::seconds kLeftTemporaryAge{60 * 60};

// What RemoveLeftTemporaries looks for: temporary files of ours, those and the
// names earlier versions gave (only in the home folder, where no other program
// writes), or the runs' folders.
enum class Left { Files, FilesWithOlderNames, Folders };

// Removes the temporaries in folder that are proven abandoned: the user's own,
// held by no lock, and either of a process of this machine that is gone (as
// the name tells) or older than age. Each folder is looked through once per
// process; failures are ignored.
void RemoveLeftTemporaries(const std::string& folder, Left left,
                           std::chrono::seconds age = kLeftTemporaryAge);

}  // namespace tallowen
