// The fixed parts of the dat page around its posts, for the tests that compare
// whole pages.
#pragma once

#include "board/text.h"

namespace tallowen::testing {

const Text kBackLink = u"<P><A HREF=http://pc11.board.example.jp/news/>掲示板に戻る</A></P>\r\n";
// The post form; its time is the fixed clock's 2009-01-02 03:04:05 in
// wall-clock seconds since 1970.
const Text kForm =
    u"<FORM METHOD=POST ACTION=../test/bbs.cgi>\r\n"
    u"<INPUT TYPE=SUBMIT VALUE=\"書き込む\" NAME=SUBMIT>名前： <INPUT NAME=FROM SIZE=19>"
    u"E-mail<FONT SIZE=1> (省略可) </FONT>: <INPUT NAME=mail SIZE=19><BR>\r\n"
    u"<TEXTAREA ROWS=5 COLS=70 WRAP=OFF NAME=MESSAGE></TEXTAREA>"
    u"<INPUT TYPE=HIDDEN NAME=bbs VALUE=news>\r\n"
    u"<INPUT TYPE=HIDDEN NAME=key VALUE=1200000002>\r\n"
    u"<INPUT TYPE=HIDDEN NAME=time VALUE=1230865445>\r\n"
    u"</FORM>\r\n";

inline Text Opening(const Text& title, const Text& backLink) {
  return u"<HTML><HEAD><TITLE>" + title +
         u"</TITLE><META HTTP-EQUIV=\"Content-type\" CONTENT=\"text/html;charset=x-sjis\">"
         u"</HEAD>\r\n<BODY BGCOLOR=#FFFFFF TEXT=#000000>\r\n" +
         backLink;
}

}  // namespace tallowen::testing
