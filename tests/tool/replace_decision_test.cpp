// The replace-or-keep decision's readings of a file's bytes, as tables: what
// is no dat file and why, what is not code page 932 text, what is a page of
// this tool and how many posts it holds. Code page 932 cases are raw bytes.
#include "tool/replace_decision.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowen::tool {
namespace {

using namespace std::string_literals;

// "名無し" and "本文" in code page 932.
const std::string kName = "\x96\xBC\x96\xB3\x82\xB5";
const std::string kBody = "\x96\x7B\x95\xB6";
// A post line whose fields the "<>" separators split; it ends with "<>", so the text the cases
// append becomes the title field, and a line break closes the line.
const std::string kPost = kName + "<>sage<>2009/04/01<> " + kBody + " <>";

// One row of the LineForm table, named after the test it becomes.
struct LineCase {
  const char* name;
  std::string bytes;
  const char* fault;  // the start of LineFormFault's text; "" for a dat file
};

class LineForm : public ::testing::TestWithParam<LineCase> {};

// LineFormFault gives an empty text for a dat file and otherwise a fault text; the table holds
// only the start of that text.
TEST_P(LineForm, Fault) {
  const std::string fault = LineFormFault(GetParam().bytes);
  // substr of a shorter fault gives a shorter text, so a fault that stops before the expected
  // start fails here.
  EXPECT_EQ(fault.substr(0, std::string(GetParam().fault).size()), GetParam().fault) << fault;
  // Needed beside the prefix check: an empty expected start matches every fault, so this line is
  // what makes the dat-file rows demand no fault at all.
  EXPECT_EQ(fault.empty(), std::string(GetParam().fault).empty()) << fault;
}

// The lambda turns each row's name into the test's name, so the names must stay unique and be made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LineForm,
    ::testing::Values(
        LineCase{"OnePost", kPost + "title\n", ""},
        LineCase{"CrLf", kPost + "title\r\n" + kPost + "\r\n", ""},
        LineCase{"EmptyTitle", kPost + "\n" + kPost + "\n", ""},
        LineCase{"MoreFields", kPost + "title<>x\n" + kPost + "<>y\n", ""},
        LineCase{"StrayNul", kPost + "ti\0tle\n"s + kPost + "\n", ""},
        LineCase{"Empty", "", "an empty file"},
        LineCase{"Doctype", "<!DOCTYPE html>\n<html></html>\n", "an HTML page"},
        LineCase{"HtmlAfterSpace", "\r\n  <HTML><body>x</body></HTML>\n", "an HTML page"},
        LineCase{"Bom", "\xEF\xBB\xBF<html>\n", "an HTML page"},
        LineCase{"Forbidden", "Forbidden\n", "no dat file: its first line"},
        LineCase{"CrLfOnly", "\r\n", "no dat file: its first line"},
        LineCase{"NoTitleField", kName + "<>sage<>date<> body\n", "no dat file: its first line"},
        LineCase{"HtmlLater", kPost + "t\n<html>\n", "no dat file past line 1: line 2"},
        LineCase{"ThreeFields", kPost + "t\n" + kPost + "\nname<>m<>d<> body\n",
                 "no dat file past line 2: line 3"},
        LineCase{"BlankLineAtTheEnd", kPost + "t\n\n", "no dat file past line 1: line 2"},
        LineCase{"NoLfAtTheEnd", kPost + "t\n" + kPost, "its last line has no line break"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EncodingCase {
  const char* name;
  std::string bytes;
  const char* fault;
};

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, Fault) {
  // The swallowed byte as the decoding finds it.
  std::size_t swallowed = std::string_view::npos;
  // EncodingFault is given the offset this decoding left, so the fault it names is the byte the
  // decoder swallowed.
  Cp932Decode(GetParam().bytes, &swallowed);
  const std::string fault = EncodingFault(GetParam().bytes, swallowed);
  EXPECT_EQ(fault.substr(0, std::string(GetParam().fault).size()), GetParam().fault) << fault;
  EXPECT_EQ(fault.empty(), std::string(GetParam().fault).empty()) << fault;
}

// The offset is that of the lead byte: 0x83 comes first in "\x83<>" and so is at offset 0, while
// "a\x96" puts 0x96 at offset 1, followed by the line break 0x0A.
INSTANTIATE_TEST_SUITE_P(
    Table, Encoding,
    ::testing::Values(
        EncodingCase{"Ascii", "a<>b<>c<>d<>e\n", ""}, EncodingCase{"Cp932", kPost + "\n", ""},
        EncodingCase{"HalfWidthKana", "\xB1\xB2\xB3<>\xDE\xDF<>\n", ""},
        EncodingCase{"NecAndIbm", "\x87\x40\xED\x40\xFA\x40\xFC\x4B<>\n", ""},
        EncodingCase{"LeadBeforeNul", "\x82\0<>\n"s, ""},
        EncodingCase{"LeadAtTheEnd", "abc\x82", ""},
        EncodingCase{"SingleBytesWindowsMaps", "\x80\xA0\xFD\xFE\xFF<>\n", ""},
        EncodingCase{"Utf8", "\xE5\x90\x8D\xE7\x84\xA1\xE3\x81\x97<>\n", "UTF-8 text"},
        EncodingCase{"Utf8Bom",
                     "\xEF\xBB\xBF"
                     "a<>b\n",
                     "UTF-8 text"},
        EncodingCase{"LeadBeforeLt", "\x83<>\n",
                     "not code page 932 (Shift_JIS) text: the bytes 0x83 0x3C at offset 0"},
        EncodingCase{"LeadBeforeLf", "a\x96\n",
                     "not code page 932 (Shift_JIS) text: the bytes 0x96 0x0A at offset 1"},
        EncodingCase{"PairWithoutACharacter", "\x96\x7F\x85\x40<>\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The opening and end of a page of this tool (convert/dat_to_html.cpp),
// with the title between.
std::string Page(const std::string& title, const std::string& posts) {
  // The opening and end are matched byte for byte, in capitals and with CRLF line breaks; only the
  // title and the posts vary.
  return "<HTML><HEAD><TITLE>" + title +
         "</TITLE><META HTTP-EQUIV=\"Content-type\" CONTENT=\"text/html;charset=x-sjis\">"
         "</HEAD>\r\n<BODY BGCOLOR=#FFFFFF TEXT=#000000>\r\n<P><A HREF=http://h/b/>x</A></P>\r\n" +
         posts + "</BODY></HTML>\r\n\r\n";
}

// Three post blocks, each opened by "<A NAME=#n>" with n counting 1, 2, 3.
const std::string kBlocks =
    "<A NAME=#1>\x81\x40</A><BR>1:a<BR> <A NAME=#2>\x81\x40</A><BR>2:b "
    "<A NAME=#3>\x81\x40</A><BR>3:c";

TEST(OwnPage, IsKnownByItsExactOpeningAndEnd) {
  EXPECT_EQ(OwnPageOf(Page("t", kBlocks)), OwnPage::kWhole);
  EXPECT_EQ(OwnPageOf(Page("", "")), OwnPage::kWhole);
  // A title that holds "</TITLE>" itself is still a whole page, so the title's end is not taken
  // from the first "</TITLE>" found.
  EXPECT_EQ(OwnPageOf(Page("a</TITLE>b", "")), OwnPage::kWhole);
  // A dat line after the page's end makes it a page with more after it, not a whole page and not
  // some other file.
  EXPECT_EQ(OwnPageOf(Page("t", kBlocks) + kPost + "\n"), OwnPage::kWithMoreAfter);
  EXPECT_EQ(OwnPageOf("<html><head><title>404 Not Found</title></head></html>\n"), OwnPage::kNo);
  std::string lower = Page("t", "");
  // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F; no byte of the
  // opening changes except letters.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(OwnPageOf(lower), OwnPage::kNo);
  // Capitals alone are not enough: this head lacks the META line and the BODY colours, so it is no
  // page of this tool.
  EXPECT_EQ(OwnPageOf("<HTML><HEAD><TITLE>t</TITLE></HEAD>\r\n<BODY>\r\n"), OwnPage::kNo);
}

TEST(OwnPage, CountsItsPostsInOrder) {
  // The blocks are numbered 1 to 3 in order, so all three count.
  EXPECT_EQ(PostsOfOwnPage(Page("t", kBlocks)), 3);
  EXPECT_EQ(PostsOfOwnPage(Page("t", "")), 0);
  // A post quoting a later block's opening does not count it twice.
  EXPECT_EQ(PostsOfOwnPage(Page("t", "<A NAME=#1>\x81\x40</A><BR>1:<A NAME=#3>\x81\x40</A><BR>3:")),
            1);
}

TEST(LargestDat, IsFourTimesTheSlotsInBytes) {
  // The exact byte count is fixed here, so any change to the limit shows up in this test.
  EXPECT_EQ(kLargestDat, 90'193'920);
}

}  // namespace
}  // namespace tallowen::tool
