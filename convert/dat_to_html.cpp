// The dat page: opening block, form, post blocks joined over the fixed slots,
// back link, form again.
#include "convert/dat_to_html.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "board/board_url.h"
#include "convert/html_attribute.h"
#include "convert/link_text.h"

namespace tallowen {
namespace {

// One post's block, written at the end of the posts text. It gives exactly what
// writing each piece with Overwrite into kPostBlockSize NULs at a running
// position and cutting before the first NUL gives, but holds only the
// characters written: a piece is cut at the block's end, the position still
// moves on by its full length, and a further piece (an empty one too) that
// starts beyond the end is an invalid argument.
class PostBlock {
 public:
  PostBlock(Text& out, Int16 post) : out_(out), start_(out.size()), post_(post) {}

  // The parts are written as one piece.
  void Write(std::initializer_list<TextView> parts) {
    if (position_ > kPostBlockSize) {
      throw Failure::Because(ErrorNumber::InvalidArgument,
                             "post " + std::to_string(post_) +
                                 " is too long: a post's block on the page holds 10,240 "
                                 "characters, its markup included");
    }
    long long pieceLength = 0;
    for (TextView part : parts) {
      const std::size_t room = static_cast<std::size_t>(kPostBlockSize) - (out_.size() - start_);
      if (part.size() > room) cut_ = true;
      out_.append(part.substr(0, room));
      pieceLength += static_cast<long long>(part.size());
    }
    position_ = Int32Of(position_ + pieceLength);
  }
  void Write(TextView piece) { Write({piece}); }

  // Whether a piece was cut at the block's end.
  bool Cut() const { return cut_; }

  // Cuts the block before its first NUL.
  void Finish() {
    const std::size_t nul = FindUnit(out_, kNul, start_);
    if (nul != Text::npos) out_.resize(nul);
  }

 private:
  Text& out_;
  const std::size_t start_;
  const Int16 post_;
  Pos position_ = 1;
  bool cut_ = false;
};

bool IsNoMailLink(TextView mail) {
  return mail.empty() || EqualsIgnoreCase(mail, u"sage");
}

// The attribute value as it is written into the page, held in scratch, whose
// room serves every post of the page.
TextView Attribute(Text& scratch, TextView value) {
  scratch.clear();
  AppendAttributeValue(scratch, value);
  return scratch;
}

// A post's line, where its first "<>" stands and whether it holds a NUL
// (found when the line was taken for a post).
struct PostLine {
  TextView line;
  Pos p1;
  bool nul;
};

// Whether the block was cut at its slot's end.
bool AppendPostBlock(Text& posts, const PostLine& post, Int16 n, Int16& lastPost, Text& scratch) {
  PostBlock block(posts, n);
  lastPost = n;
  const Text number = IntText(n);
  block.Write({u"<A NAME=#", number, u">\u3000</A><BR>", number, u":"});

  const TextView line = post.line;
  const Pos p1 = post.p1;
  const TextView name = Head(line, p1 - 1);
  const Pos p2 = Find(p1 + 2, line, u"<>");
  const TextView mail = Sub(line, p1 + 2, p2 - p1 - 2);
  if (IsNoMailLink(mail)) {
    block.Write(name);
  } else {
    block.Write({u"<A HREF=mailto:", Attribute(scratch, mail), u">", name, u"</A>"});
  }

  const Pos p3 = Find(p2 + 2, line, u"<>");
  block.Write({u" ", Sub(line, p2 + 2, p3 - p2 - 2), u"<BR><BR>", kCrLf});

  // The remainder: the body, whose last two characters are dropped, with its
  // links rewritten.
  const TextView tail = ScanLinks(
      Sub(line, p3 + 2), [&](TextView text) { block.Write(text); },
      [&](TextView target, TextView label) {
        block.Write({u"<A HREF=", Attribute(scratch, target), u">", label, u"</A>"});
      });
  if (!tail.empty()) block.Write({Head(tail, Length(tail) - 2), u"<BR><BR>"});
  // A NUL in the block comes from the line: the markup holds none, and an
  // attribute value writes it as a reference.
  if (post.nul) block.Finish();
  return block.Cut();
}

Text BackLinkLine(const BoardAddress& address) {
  Text line = u"<P><A HREF=http://";
  AppendAttributeValue(line, address.host);
  line += u'/';
  AppendAttributeValue(line, address.bbs);
  line += u"/>掲示板に戻る</A></P>";
  line += kCrLf;
  return line;
}

Text OpeningBlock(TextView pageTitle, TextView backLink) {
  Text block = u"<HTML><HEAD><TITLE>";
  block += pageTitle;
  block += u"</TITLE><META HTTP-EQUIV=\"Content-type\" CONTENT=\"text/html;charset=x-sjis\">";
  block += u"</HEAD>";
  block += kCrLf;
  block += u"<BODY BGCOLOR=#FFFFFF TEXT=#000000>";
  block += kCrLf;
  block += backLink;
  return block;
}

Text PostForm(const BoardAddress& address, std::int32_t stamp) {
  Text form = u"<FORM METHOD=POST ACTION=../test/bbs.cgi>";
  form += kCrLf;
  form += u"<INPUT TYPE=SUBMIT VALUE=\"書き込む\" NAME=SUBMIT>";
  form += u"名前： <INPUT NAME=FROM SIZE=19>";
  form += u"E-mail<FONT SIZE=1> (省略可) </FONT>: <INPUT NAME=mail SIZE=19><BR>";
  form += kCrLf;
  form += u"<TEXTAREA ROWS=5 COLS=70 WRAP=OFF NAME=MESSAGE></TEXTAREA>";
  form += u"<INPUT TYPE=HIDDEN NAME=bbs VALUE=";
  AppendAttributeValue(form, address.bbs);
  form += u'>';
  form += kCrLf;
  form += u"<INPUT TYPE=HIDDEN NAME=key VALUE=";
  AppendAttributeValue(form, address.key);
  form += u'>';
  form += kCrLf;
  form += u"<INPUT TYPE=HIDDEN NAME=time VALUE=";
  form += IntText(stamp);
  form += u'>';
  form += kCrLf;
  form += u"</FORM>";
  form += kCrLf;
  return form;
}

}  // namespace

std::int32_t DatTimeStamp(const LocalTime& time) {
  return Int32Of(WallClockSeconds(time));
}

std::optional<BoardAddress> AcceptDat(TextView dat, TextView url) {
  BoardAddress address;
  if (ParseBoardURL(url, address) != kTrue16) return std::nullopt;
  // The host received an HTML page instead of a dat file.
  const Pos f = Find(1, dat, TextView(&kLf, 1));
  // Head(dat, -1) fails: the line is taken up to the first LF.
  if (f == 0) {
    throw Failure::Because(ErrorNumber::InvalidArgument,
                           dat.empty() ? "the file is empty"
                                       : "the file has no line break; a dat file ends each "
                                         "post with one");
  }
  if (Head(dat, f - 1) == u"<html>") return std::nullopt;
  return address;
}

Text DatToHtml(TextView text, const BoardAddress& address, TextView pageTitle, std::int32_t stamp,
               Int16& lastPost, Text room, DatPageFacts* facts) {
  if (facts != nullptr) *facts = DatPageFacts();
  const Text backLink = BackLinkLine(address);
  const Text opening = OpeningBlock(pageTitle, backLink);
  const Text form = PostForm(address, stamp);

  // The posts run up to the first line without "<>", and the last of them
  // gives lastPost, which decides whether the form stands before the posts.
  // Knowing that beforehand lets the page be written in one buffer.
  // The lines found here are the ones written below. The element after the
  // last LF is never converted: a post's line is one that an LF ends.
  std::vector<PostLine> postLines;
  TextView unread = text;
  while (postLines.size() <= static_cast<std::size_t>(kPostSlots)) {
    bool nul = false;
    std::size_t lf = FindEitherUnit(unread, kLf, kNul);
    for (; lf != TextView::npos && unread[lf] == kNul;
         lf = FindEitherUnit(unread, kLf, kNul, lf + 1))
      nul = true;
    if (lf == TextView::npos) break;
    const TextView line = unread.substr(0, lf);
    const Pos p1 = Find(1, line, u"<>");
    if (p1 == 0) break;
    postLines.push_back({line, p1, nul});
    unread.remove_prefix(lf + 1);
  }
  // The lines of the dat: those read, then the rest's (the element after the
  // last LF at least). The page's line count is 16-bit.
  const std::size_t lineCount =
      text.empty() ? 0 : postLines.size() + std::max<std::size_t>(CountLines(unread), 1);
  if (static_cast<long long>(lineCount) - 2 > 32767) {
    throw Failure::Because(ErrorNumber::Overflow,
                           "the dat has " + std::to_string(lineCount - 1) +
                               " lines; the page's line count is 16-bit, at most 32,768 lines");
  }
  const int posts = static_cast<int>(postLines.size());
  const bool withForm = posts == 0 ? lastPost < 1000 : posts < 1000;

  Text page = std::move(room);
  page.clear();
  // Each post's block adds a few dozen characters of markup to its line.
  const std::size_t blocks = std::min<std::size_t>(lineCount, kPostSlots + 1);
  page.reserve(opening.size() + 2 * form.size() + text.size() + blocks * 64 + kPostSlots +
               backLink.size() + 16);
  page += opening;
  if (withForm) page += form;
  // The posts: the blocks over all slots joined by single spaces, slots not
  // taken up being empty texts, then the back link line.
  Text scratch;
  for (int i = 0; i < posts; ++i) {
    if (i >= kPostSlots) {
      throw Failure::Because(ErrorNumber::SubscriptOutOfRange,
                             "the dat has more than 1,101 posts, the most a page holds");
    }
    if (i > 0) page += u' ';
    const bool cut = AppendPostBlock(page, postLines[static_cast<std::size_t>(i)], Int16Of(i + 1),
                                     lastPost, scratch);
    if (cut && facts != nullptr && facts->firstCutPost == 0) facts->firstCutPost = Int16Of(i + 1);
  }
  page.append(static_cast<std::size_t>(kPostSlots - std::max(posts, 1)), u' ');
  page += backLink;
  if (withForm) page += form;
  page += u"</BODY></HTML>";
  page += kCrLf;

  return page;
}

}  // namespace tallowen
