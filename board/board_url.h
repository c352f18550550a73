// Board service URLs: ParseBoardURL and the URL forms built from its parts.
#pragma once

#include "board/text.h"

namespace tallowen {

struct BoardAddress {
  Text host;
  Text bbs;
  Text key;
};

// Fills the fields it gets to; kTrue16 when the URL was parsed, kFalse16
// otherwise. Never fails.
Int16 ParseBoardURL(TextView url, BoardAddress& address);

Text DatURL(const BoardAddress& a);                       // http://Host/Bbs/dat/Key.dat
Text BoardTopURL(const BoardAddress& a);                  // http://Host/Bbs/
Text ThreadListURL(const BoardAddress& a);                // http://Host/Bbs/subback.html
Text ThreadPageURL(const BoardAddress& a, TextView key);  // http://Host/test/read.cgi/Bbs/key/
Text PostTargetURL(const BoardAddress& a);                // http://Host/test/bbs.cgi
Text URLPattern(TextView boardDomain);                    // http://*.BoardDomain/*

}  // namespace tallowen
