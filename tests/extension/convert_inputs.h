// The thread that the Convert tests download in each of its three forms (dat,
// thread page, thread list), and the URLs it is fetched from.
#pragma once

#include "board/text.h"

namespace tallowen::testing {

const Text kUrl = u"http://pc11.board.example.jp/test/read.cgi/news/1200000002/";
const Text kDatUrl = u"http://pc11.board.example.jp/news/dat/1200000002.dat";
const Text kPageGetUrl = u"http://pc11.board.example.jp/test/read.cgi/news/1200000002/l50";
const Text kListUrl = u"http://pc11.board.example.jp/news/subback.html";

const Text kDat = u"名無し<>sage<>2009/01/01<> 一つ目 <>話題\n太郎<><>2009/01/02<> 二つ目 <>\n";
const Text kThreadPage =
    u"<html>\n<head><title>話題</title></head>\n<dl>\n"
    u"<dt>1 ：<b>名無し</b>：2009/01/01<dd> 一つ目 <br> 続き \n"
    u"<dt>2 ：<b>太郎</b>：2009/01/02<dd> 二つ目 \n</dl>\n</html>\n";
const Text kThreadList =
    u"<html lang=\"ja\"><head><title>スレッド一覧</title></head><body>\n"
    u"<a href=\"1200000002/l50\">1: 話題 (2)</a>\n"
    u"<a href=\"1200000003/l50\">2: 猫 (5)</a>\n</body></html>\n";

}  // namespace tallowen::testing
