// The files of one conversion as the tool hands them to the component: the
// source read as the component reads it, the page it writes over the source
// sent where the user wants it (the source itself, another file or standard
// output), and a record of which file a failure came from.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "tool/replace_decision.h"

namespace tallowen::tool {

// The turn of one conversion at its source: an flock on the source file from
// before it is read until its page has replaced it, so that two runs over
// the same file at once convert it once, and the other finds the page. A
// holder that does not let go in 10 s (a stopped process), or one awaited
// when abandon is set, is not waited for longer; a source that cannot be
// opened, or a file system without locks, is converted without a turn.
class SourceTurn {
 public:
  explicit SourceTurn(const std::string& path, const std::atomic<bool>* abandon = nullptr);
  ~SourceTurn();
  SourceTurn(const SourceTurn&) = delete;
  SourceTurn& operator=(const SourceTurn&) = delete;

  // Whether the turn was taken on the file that path still names (not one
  // replaced while the turn was awaited): then the source is read through the
  // descriptor that holds the turn, of Length() bytes when it was locked.
  bool Readable() const { return readable_; }
  int Descriptor() const { return fd_; }
  std::int64_t Length() const { return static_cast<std::int64_t>(locked_.st_size); }
  // The file's status when it was locked.
  const struct stat& Status() const { return locked_; }

 private:
  int fd_ = -1;
  bool readable_ = false;
  struct stat locked_ {};
};

class ConvertFiles : public FileSystem {
 public:
  explicit ConvertFiles(FileSystem& files) : files_(files) {}

  // The next conversion: source as the component is given it; the page goes
  // to target, or to standard output when target is nothing. datDownload:
  // the source is to be converted as a dat file. decision: what the source's
  // bytes and the page are held to before the page is written (it throws
  // RefusedFile or AlreadyConverted); page: the facts of the dat page the
  // component makes (ExtensionState::datPage).
  void Start(TextView source, std::optional<Text> target, bool datDownload,
             ReplaceDecision& decision, const DatPageFacts& page);
  // The source's turn, taken after Start (through SourceReadThrough, which
  // forgets it when the turn ends): the source is read through it when it is
  // readable (once read, it is not read again); nullptr: read by name.
  void ReadSourceThrough(const SourceTurn* turn) { turn_ = turn; }
  // A file that Delete leaves in place (the title cache that other threads
  // of the run read); its deletion fails as a file in use does.
  void Keep(Text path) { kept_ = std::move(path); }
  // Whether the component wrote the page (a dat file that the converter
  // declines, or a fetched URL of no kind it converts, leaves it unwritten).
  bool PageWritten() const { return pageWritten_; }
  // "FILE: could not be read" for the file operation that failed last in
  // this conversion, without "FILE: " when it is the source and the source is
  // named already; empty when none failed.
  std::string FailedFile(bool sourceNamed) const;

  char16_t Separator() const override { return files_.Separator(); }
  std::int64_t FileLength(TextView path) override;
  std::string ReadBytes(TextView path) override;
  void WriteBytes(TextView path, std::string_view bytes) override;
  bool Exists(TextView path) override { return files_.Exists(path); }
  void Delete(TextView path) override;
  void SetHiddenOnly(TextView path) override;

 private:
  template <class Operation>
  auto Recorded(TextView path, const char* what, Operation&& operation);

  FileSystem& files_;
  const SourceTurn* turn_ = nullptr;
  ReplaceDecision* decision_ = nullptr;
  const DatPageFacts* page_ = nullptr;
  Text source_;
  std::optional<Text> target_;
  bool datDownload_ = false;
  std::optional<std::int64_t> sourceLength_;
  Text kept_;
  bool pageWritten_ = false;
  std::optional<Text> failedPath_;
  const char* failedWhat_ = nullptr;
};

// Has files read its source through turn for as long as both live.
class SourceReadThrough {
 public:
  SourceReadThrough(ConvertFiles& files, const SourceTurn& turn) : files_(files) {
    files_.ReadSourceThrough(&turn);
  }
  ~SourceReadThrough() { files_.ReadSourceThrough(nullptr); }
  SourceReadThrough(const SourceReadThrough&) = delete;
  SourceReadThrough& operator=(const SourceReadThrough&) = delete;

 private:
  ConvertFiles& files_;
};

}  // namespace tallowen::tool
