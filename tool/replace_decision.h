// The replace-or-keep decision: every check made before a page replaces the
// file it was made of (or is written elsewhere), in one place. The
// component's rules were made for a browser's cache, where anything a page
// lacks comes back with the next download; an archive run applies them to a
// user's only copy, so there a file is replaced only by a page that holds
// every post of it whole, made of the bytes the file still holds when it is
// replaced. The single-file convert keeps the component's page and only says
// what the archive run would have refused (Warnings).
//
// The checks, in the order a conversion meets them:
//   Start          a regular source and output; in an archive, a size that
//                  a page can hold (kLargestDat), before anything is read;
//   SourceRead     compressed files; pages this component wrote ("already
//                  converted", counted with their posts); files that are no
//                  dat (LineFormFault) or no code page 932 text
//                  (EncodingFault);
//   PageMade       a post cut at its slot's end;
//   BeforeReplace  a stop's drop, a source that changed since it was read;
//                  the page given the dat's owner, group and mode.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/dat_to_html.h"
#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"
#include "tool/outcomes.h"

namespace tallowen::tool {

// Which rules a conversion follows.
enum class ReplaceRules {
  kArchive,     // convert --board: refuses whatever a page would not hold whole
  kSingleFile,  // convert FILE: the component's page, with warnings
};

// The largest dat whose posts a page can hold whole: 1,101 slots of 10,240
// characters, each at most 2 bytes in code page 932, is 22,548,480 bytes of
// posts; a dat is larger than its posts only by what the page leaves out of
// it (the "<>" between fields, the title, the attributes of link tags), which
// four times that allows for. A larger file is refused unread.
constexpr std::int64_t kLargestDat =
    std::int64_t{4} * kPostSlots * kPostBlockSize * 2;  // 90,193,920 bytes

// The kind of a compressed or archive file that bytes begin with ("a gzip
// file"), or nullptr: such a file is no page of the board, whatever else it
// holds.
const char* CompressedKind(std::string_view bytes);

// What bytes are as a page this component writes: its exact opening (the
// first three lines up to the back link's address) and its exact end.
enum class OwnPage { kNo, kWhole, kWithMoreAfter };
OwnPage OwnPageOf(std::string_view bytes);
// The number of posts of a page of this component.
int PostsOfOwnPage(std::string_view bytes);

// Why bytes are no dat file, or the empty text. A dat file is lines that an
// LF ends, each of the form name<>mail<>date<>body<> (four "<>"), the first
// with the thread's title after its fourth; what is not (an empty file, an
// HTML page or a message a server sent instead, a line without the fields, a
// last line without its LF) would not be on the page whole.
std::string LineFormFault(std::string_view bytes);
// Why bytes are no code page 932 text, or the empty text: UTF-8 (valid UTF-8
// with any byte over 0x7F: text in code page 932 is not, past a few bytes),
// or, at swallowed (std::string_view::npos for none; Cp932Decode finds it as
// it decodes), a lead byte followed by a byte that no pair has (an LF, "<",
// a control character), which the decoding swallows. A lead byte before NUL
// is a stray NUL of a broken write, which the page cuts as the component
// does.
std::string EncodingFault(std::string_view bytes, std::size_t swallowed);
// The part of it for the byte next swallowed by the lead byte at offset.
std::string SwallowedFault(std::size_t offset, unsigned char lead, unsigned char next);

// Code page 932 as the sessions of the tool decode it, noting the first byte
// a lead byte swallowed in the first text decoded after Watch (the source's:
// Convert decodes it first). Noted in the decoding's own pass, it costs
// nothing more.
class WatchedCp932 : public AnsiCodePage {
 public:
  Text Decode(std::string_view bytes) override;
  std::string Encode(TextView text) override { return Cp932Encode(text); }
  void Watch() {
    watching_ = true;
    swallowed_ = std::string_view::npos;
  }
  // The offset of the lead byte, npos for none, and the two bytes.
  std::size_t Swallowed() const { return swallowed_; }
  unsigned char Lead() const { return pair_[0]; }
  unsigned char Next() const { return pair_[1]; }

 private:
  bool watching_ = false;
  std::size_t swallowed_ = std::string_view::npos;
  unsigned char pair_[2] = {0, 0};
};

// Refuses what is not a regular file (a folder, a FIFO, a device) without
// opening it, so that a FIFO cannot block. A missing file passes: the
// component reports it with its own failure (nullopt). Returns the file's
// status, which spares the next check a system call.
std::optional<struct stat> CheckRegularFile(const std::string& path);
// Refuses an existing output that is not a regular file: the page is written
// beside it and renamed over it, which would replace a device or a FIFO.
void CheckOutputFile(const std::string& path);

class ReplaceDecision : public PosixFileSystem::ReplaceCheck {
 public:
  // drop: set when the files in progress are to be left as they were.
  explicit ReplaceDecision(ReplaceRules rules, const std::atomic<bool>* drop = nullptr)
      : rules_(rules), drop_(drop) {}

  // A new conversion of source; output: where the page goes, empty for in
  // place (or standard output). Refuses a source or output of the wrong
  // kind and, in an archive, a source larger than kLargestDat.
  void Start(const std::string& source, const std::string& output);
  // The source's bytes, read while the file was as found (its status
  // then); datDownload: converted as a dat file. Throws RefusedFile or
  // AlreadyConverted; the single file's faults become warnings.
  void SourceRead(std::string_view bytes, const struct stat& found, bool datDownload);
  // The dat page is made and about to be written.
  void PageMade(const DatPageFacts& facts);
  // The codec the session decodes the source with (so that a swallowed byte
  // is known).
  AnsiCodePage& Codec() { return codec_; }
  // Right before the page replaces target (PosixFileSystem::ReplaceCheck).
  void BeforeReplace(const std::string& target, int newFile) override;

  // What the single-file convert says on standard error, in order.
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  void Fault(const std::string& why);

  const ReplaceRules rules_;
  const std::atomic<bool>* drop_;
  std::string source_;
  bool inPlace_ = true;
  bool read_ = false;
  bool encodingTold_ = false;  // the source was found to be UTF-8
  struct stat found_ {};
  std::vector<std::string> warnings_;
  WatchedCp932 codec_;
};

}  // namespace tallowen::tool
