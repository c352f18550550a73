// Generated inputs of realistic shape for the benchmark: dat files, thread
// pages and thread lists with Japanese text, links and entities.
#pragma once

#include "board/text.h"

namespace tallowen::bench {

constexpr TextView kThreadUrl = u"http://pc11.board.example.jp/test/read.cgi/news/1200000002/";
constexpr TextView kDatUrl = u"http://pc11.board.example.jp/news/dat/1200000002.dat";
constexpr TextView kPageGetUrl = u"http://pc11.board.example.jp/test/read.cgi/news/1200000002/";
constexpr TextView kListUrl = u"http://pc11.board.example.jp/news/subback.html";

Text DatText(int posts);
// Posts whose bodies are bodyRepeats bodies long.
Text DatText(int posts, int bodyRepeats);
Text ThreadPageText(int posts);
Text ThreadListText(int threads);

}  // namespace tallowen::bench
