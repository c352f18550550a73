// The replace-or-keep decision.
#include "tool/replace_decision.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "board/failure.h"
#include "tool/tool_support.h"

namespace tallowen::tool {
namespace {

using namespace std::string_view_literals;

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool StartsWith(std::string_view bytes, std::string_view opening) {
  return bytes.substr(0, opening.size()) == opening;
}

bool StartsWithIgnoringCase(std::string_view bytes, std::string_view lowerOpening) {
  if (bytes.size() < lowerOpening.size()) return false;
  for (std::size_t i = 0; i < lowerOpening.size(); ++i) {
    char c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lowerOpening[i]) return false;
  }
  return true;
}

// The page's opening around its title, and its end, as the dat page writes
// them (convert/dat_to_html.cpp), CR LF included.
constexpr std::string_view kPageOpening = "<HTML><HEAD><TITLE>";
constexpr std::string_view kAfterTitle =
    "</TITLE><META HTTP-EQUIV=\"Content-type\" CONTENT=\"text/html;charset=x-sjis\"></HEAD>\r\n"
    "<BODY BGCOLOR=#FFFFFF TEXT=#000000>\r\n<P><A HREF=http://";
constexpr std::string_view kPageEnd = "</BODY></HTML>\r\n\r\n";

// Whether bytes are valid UTF-8 holding a byte over 0x7F. Text in code page
// 932 fails at once at its first such byte, nearly always: its lead bytes
// 0x81-0x9F and single bytes 0xA1-0xDF cannot start a UTF-8 sequence.
bool IsUtf8BeyondAscii(std::string_view bytes) {
  bool beyond = false;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const auto continuation = [&](std::size_t k, unsigned char low, unsigned char high) {
    return k < bytes.size() && at(k) >= low && at(k) <= high;
  };
  while (i < bytes.size()) {
    const unsigned char b = at(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    beyond = true;
    if (b >= 0xC2 && b <= 0xDF && continuation(i + 1, 0x80, 0xBF)) {
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF &&
               continuation(i + 1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
               continuation(i + 2, 0x80, 0xBF)) {
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4 &&
               continuation(i + 1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) &&
               continuation(i + 2, 0x80, 0xBF) && continuation(i + 3, 0x80, 0xBF)) {
      i += 4;
    } else {
      return false;
    }
  }
  return beyond;
}

bool LooksLikeHtml(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  bytes.remove_prefix(first);
  for (const std::string_view opening :
       {"<!doctype"sv, "<html"sv, "<head"sv, "<body"sv, "<?xml"sv, "<title"sv, "<h1"sv}) {
    if (StartsWithIgnoringCase(bytes, opening)) return true;
  }
  return false;
}

}  // namespace

const char* CompressedKind(std::string_view bytes) {
  struct Signature {
    std::string_view opening;
    const char* kind;
  };
  // The openings their formats put first. None of them can open a page of
  // the board: each holds a control byte, or (bzip2, lzip) a header no post
  // line has.
  static constexpr Signature kSignatures[] = {
      {"\x1F\x8B"sv, "a gzip file"},
      {"\x1F\x9D"sv, "a compress (.Z) file"},
      {"\xFD\x37\x7A\x58\x5A\0"sv, "an xz file"},
      {"\x28\xB5\x2F\xFD"sv, "a zstd file"},
      {"PK\x03\x04"sv, "a zip file"},
      {"PK\x05\x06"sv, "a zip file"},
      {"7z\xBC\xAF\x27\x1C"sv, "a 7z file"},
      {"Rar!\x1A\x07"sv, "a RAR file"},
      {"\x04\x22\x4D\x18"sv, "an lz4 file"},
      {"LZIP\x01"sv, "an lzip file"},
  };
  for (const Signature& signature : kSignatures) {
    if (StartsWith(bytes, signature.opening)) return signature.kind;
  }
  // bzip2: "BZh", the block size 1 to 9, then a block's or the end's magic.
  if (bytes.size() >= 10 && StartsWith(bytes, "BZh") && bytes[3] >= '1' && bytes[3] <= '9' &&
      (bytes.substr(4, 6) == "1AY&SY"sv || bytes.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv))
    return "a bzip2 file";
  return nullptr;
}

OwnPage OwnPageOf(std::string_view bytes) {
  if (!StartsWith(bytes, kPageOpening)) return OwnPage::kNo;
  // The title holds no line break: it ends where the first line does.
  const std::size_t crlf = bytes.find("\r\n");
  if (crlf == std::string_view::npos) return OwnPage::kNo;
  const std::size_t crlfInAfter = kAfterTitle.find("\r\n");
  if (crlf < kPageOpening.size() + crlfInAfter) return OwnPage::kNo;
  if (bytes.substr(crlf - crlfInAfter, kAfterTitle.size()) != kAfterTitle) return OwnPage::kNo;
  const std::size_t end = bytes.rfind(kPageEnd);
  if (end == std::string_view::npos) return OwnPage::kWithMoreAfter;
  return end + kPageEnd.size() == bytes.size() ? OwnPage::kWhole : OwnPage::kWithMoreAfter;
}

int PostsOfOwnPage(std::string_view bytes) {
  // Each post's block opens "<A NAME=#N>　</A><BR>N:"; the blocks come in
  // order, so each is looked for after the one before.
  int posts = 0;
  std::size_t from = 0;
  for (;;) {
    const std::string n = std::to_string(posts + 1);
    const std::string opening = "<A NAME=#" + n + ">\x81\x40</A><BR>" + n + ":";
    const std::size_t at = bytes.find(opening, from);
    if (at == std::string_view::npos) return posts;
    ++posts;
    from = at + opening.size();
  }
}

std::string LineFormFault(std::string_view bytes) {
  if (bytes.empty()) return "an empty file, no dat file";
  if (LooksLikeHtml(bytes))
    return "an HTML page (what a server sends instead of a dat file), no dat file";
  std::size_t line = 1;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    const std::string_view text =
        bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    int fields = 0;
    for (std::size_t at = text.find("<>"); at != std::string_view::npos && fields < 4;
         at = text.find("<>", at + 2))
      ++fields;
    if (fields < 4) {
      if (line == 1) {
        return "no dat file: its first line is not name<>mail<>date<>body<>title (a message "
               "a server sent instead of a dat file?)";
      }
      return "no dat file past line " + Grouped(line - 1) + ": line " + Grouped(line) +
             " is not name<>mail<>date<>body<>, and the page would not hold it whole";
    }
    if (lf == std::string_view::npos) {
      return "its last line has no line break (a download cut short, or one still being "
             "written?), and the page would leave that post out";
    }
    start = lf + 1;
    ++line;
  }
  return "";
}

std::string EncodingFault(std::string_view bytes, std::size_t swallowed) {
  if (IsUtf8BeyondAscii(bytes))
    return "UTF-8 text, not code page 932 (Shift_JIS): the page would lose its posts";
  if (swallowed == std::string_view::npos || swallowed + 1 >= bytes.size()) return "";
  return SwallowedFault(swallowed, static_cast<unsigned char>(bytes[swallowed]),
                        static_cast<unsigned char>(bytes[swallowed + 1]));
}

std::string SwallowedFault(std::size_t offset, unsigned char lead, unsigned char next) {
  char pair[32];
  std::snprintf(pair, sizeof pair, "0x%02X 0x%02X", lead, next);
  return std::string("not code page 932 (Shift_JIS) text: the bytes ") + pair + " at offset " +
         Grouped(offset) + " are no character, and the page would lose the second";
}

Text WatchedCp932::Decode(std::string_view bytes) {
  if (!watching_) return Cp932Decode(bytes);
  watching_ = false;
  Text text = Cp932Decode(bytes, &swallowed_);
  if (swallowed_ != std::string_view::npos) {
    pair_[0] = static_cast<unsigned char>(bytes[swallowed_]);
    pair_[1] = static_cast<unsigned char>(bytes[swallowed_ + 1]);
  }
  return text;
}

std::optional<struct stat> CheckRegularFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return st;
  throw RefusedFile(std::string("not a regular file (") + KindOf(st.st_mode) +
                    "); nothing was read");
}

void CheckOutputFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  throw RefusedFile(std::string("the output is not a regular file (") + KindOf(st.st_mode) +
                    "); nothing was converted");
}

void ReplaceDecision::Start(const std::string& source, const std::string& output) {
  source_ = source;
  inPlace_ = output.empty();
  read_ = false;
  encodingTold_ = false;
  warnings_.clear();
  codec_.Watch();
  const std::optional<struct stat> st = CheckRegularFile(source);
  if (!output.empty()) CheckOutputFile(output);
  if (rules_ == ReplaceRules::kArchive && st && st->st_size > kLargestDat) {
    throw RefusedFile(Grouped(st->st_size) +
                      " bytes, more than a page can hold of any dat (at most " +
                      Grouped(kLargestDat) + " bytes); nothing was read");
  }
}

void ReplaceDecision::Fault(const std::string& why) {
  if (rules_ == ReplaceRules::kArchive) throw RefusedFile(why + "; left as it was");
  warnings_.push_back("warning: " + why);
}

void ReplaceDecision::SourceRead(std::string_view bytes, const struct stat& found,
                                 bool datDownload) {
  found_ = found;
  read_ = true;
  // A compressed file would become a page of rubbish. Stray NUL bytes alone
  // do not make a file binary: real dat files hold them after a broken
  // write, and the component converts them.
  if (const char* kind = CompressedKind(bytes))
    throw RefusedFile(std::string(kind) + " (compressed), not a page; left as it was");
  if (!datDownload) return;
  switch (OwnPageOf(bytes)) {
    case OwnPage::kWhole:
      throw AlreadyConverted("already converted: a page of this tool, left as it was",
                             PostsOfOwnPage(bytes));
    case OwnPage::kWithMoreAfter:
      // A downloader that appended dat lines to the page: neither is whole.
      Fault(
          "a page of this tool with other bytes after its end (appended to after it was "
          "converted?), no dat file");
      return;
    case OwnPage::kNo:
      break;
  }
  // UTF-8 is told apart here; a byte swallowed by a lead byte as the source
  // is decoded (PageMade).
  std::string fault = EncodingFault(bytes, std::string_view::npos);
  encodingTold_ = !fault.empty();
  if (fault.empty()) fault = LineFormFault(bytes);
  if (!fault.empty()) Fault(fault);
}

void ReplaceDecision::PageMade(const DatPageFacts& facts) {
  if (codec_.Swallowed() != std::string_view::npos && !encodingTold_)
    Fault(SwallowedFault(codec_.Swallowed(), codec_.Lead(), codec_.Next()));
  if (facts.firstCutPost == 0) return;
  Fault("post " + Grouped(facts.firstCutPost) +
        " is longer than its slot on the page (10,240 characters, its markup included), and the "
        "page would cut it there");
}

void ReplaceDecision::BeforeReplace(const std::string& target, int newFile) {
  if (drop_ != nullptr && drop_->load())
    throw Failure(ErrorNumber::PathFileAccess, "dropped: the run was stopped");
  if (!read_) return;
  struct stat now;
  const bool found = stat(source_.c_str(), &now) == 0;
  if (rules_ == ReplaceRules::kArchive &&
      (!found || now.st_dev != found_.st_dev || now.st_ino != found_.st_ino ||
       now.st_size != found_.st_size || now.st_mtim.tv_sec != found_.st_mtim.tv_sec ||
       now.st_mtim.tv_nsec != found_.st_mtim.tv_nsec ||
       now.st_ctim.tv_sec != found_.st_ctim.tv_sec ||
       now.st_ctim.tv_nsec != found_.st_ctim.tv_nsec)) {
    throw RefusedFile(
        "changed while it was converted (a download still writing it?); left as it is, "
        "convert it again");
  }
  // In place, the page takes the dat's owner, group and mode, as far as this
  // process may give them (a process that is not root only its own groups).
  // The target is the source itself unless the source was a symbolic link.
  struct stat replaced = now;
  if (!inPlace_ || !found || (target != source_ && stat(target.c_str(), &replaced) != 0) ||
      replaced.st_ino != now.st_ino || replaced.st_dev != now.st_dev)
    return;
  if (fchown(newFile, now.st_uid, now.st_gid) != 0) {
    if (fchown(newFile, static_cast<uid_t>(-1), now.st_gid) != 0) {
      // The process's own owner and group, as any new file of it.
    }
  }
  if (fchmod(newFile, now.st_mode & 07777) != 0) {
    // Kept by the write itself before (the mode, less what fchown cleared).
  }
}

}  // namespace tallowen::tool
