// The help table and the two ways it is shown: wrapped for a terminal, and as
// the manual page in roff.
#include "tool/help.h"

#include <sstream>
#include <string_view>
#include <vector>

#include "board/text.h"
#include "build_config.h"

namespace tallowen::tool {
namespace {

// Options shown for every command: in the tool's help, in each command's help, in the manual page
// and in the global list of the bash completion. In each entry, shortName '\0' means there is no
// short form, and a null argument means the option takes no value.
constexpr OptionHelp kGlobalOptions[] = {
    {'\0', "home", "DIR",
     "The folder that stands for the component's own folder: the settings file tallowen.ini "
     "(read points) and the title caches HOST.dat live there. It is created when missing. "
     "Default: $XDG_STATE_HOME/tallowen, or ~/.local/state/tallowen."},
    {'h', "help", nullptr, "Show this help (after a command: that command's help) and exit."},
    {'V', "version", nullptr, "Show the tool's version and exit."},
};

// Entries shared with other tables, which copy them by index: [0] is --offline, [1] is
// --connect-to. Reordering this table changes what kConvertOptions and kPostOptions show.
constexpr OptionHelp kDownloadOptions[] = {
    {'\0', "offline", nullptr,
     "Make every download fail. A title the server's title cache lacks is then empty, and the "
     "title lookup, as in the browser, still deletes that cache first."},
    {'\0', "connect-to", "H:P:H2:P2",
     "Send the downloads for host H, port P to host H2, port P2 instead (curl's form); may be "
     "given more than once."},
};

// The help lines of convert, in the order they are printed. Convert keeps its own --offline text
// because --board changes what it means, and takes only --connect-to from kDownloadOptions. The
// argument word also picks the completion: "FILE" completes file names, and "URL", "N" or "TYPE"
// complete nothing.
constexpr OptionHelp kConvertOptions[] = {
    {'\0', "url", "URL",
     "The page's URL as the browser knows it: the thread page URL for a dat file or a thread "
     "page, the thread list URL for a thread list. It is also the key of the read point."},
    {'\0', "get-url", "URL",
     "The URL the file was fetched from; it alone chooses the conversion: ending in \".dat\" a "
     "dat file, containing \"read.cgi\" a thread page, ending in \"subback.html\" a thread list. "
     "Any other leaves the file as it was."},
    {'\0', "ref-url", "URL", "Accepted and not used."},
    {'\0', "context-type", "TYPE", "Accepted and not used."},
    {'b', "board", "URL",
     "Convert the dat files of one board, http://HOST/BBS/ or its thread list URL "
     "http://HOST/BBS/subback.html, deriving each thread's URLs from the file's name (see "
     "ARCHIVES). HOST is a host name without user, password or port, BBS letters, digits, "
     "\"_\" or \"-\", and nothing follows (the component takes more). Takes one or more "
     "FILEs and folders; not with --url or --get-url."},
    {'o', "output", "FILE",
     "Write the converted page to FILE (\"-\" for standard output) and leave the input as it "
     "is. With --board, a folder that each page is written into under its file's name; it may "
     "not be the folder of a file being converted, however the file is named, nor lie inside "
     "a folder being converted. Without --output the input file is rewritten "
     "in place."},
    {'j', "jobs", "N",
     "With --board: convert N files at a time (default: the number of processors)."},
    {'\0', "smart-link", nullptr, "Convert as a browser with numbered links switched on."},
    {'\0', "offline", nullptr,
     "Make every download fail. Alone, a title the server's title cache lacks is then empty, "
     "and the title lookup, as in the browser, still deletes that cache first. With --board the "
     "board's thread list is not downloaded and the cache is never deleted: a title comes from "
     "the cache, else from the dat file (see ARCHIVES)."},
    kDownloadOptions[1],
};

// Post takes both shared download options unchanged, so they read the same here as in the manual's
// convert section.
constexpr OptionHelp kPostOptions[] = {
    {'\0', "url", "URL", "The thread page URL (or a board URL) the form is shown for."},
    {'\0', "name", "TEXT", "What is typed into the name box."},
    {'\0', "mail", "TEXT", "What is typed into the mail box."},
    {'\0', "message", "TEXT", "What is typed into the message box; a line break stands for one."},
    {'\0', "cancel", nullptr, "Close the form with its cancel button instead of sending it."},
    kDownloadOptions[0],
    kDownloadOptions[1],
};

// Each command's operands may hold several synopsis lines separated by "\n"; AppendSynopsis prints
// each as its own usage line. Descriptions are split into paragraphs at "\n\n". An operands string
// containing "FILE" makes the completion offer file names after that command. The order here is
// the order of the help list and the manual.
constexpr CommandHelp kCommands[] = {
    {"convert", "[OPTIONS] --url URL --get-url URL FILE\n[OPTIONS] --board URL FILE|FOLDER...",
     "convert a downloaded page as the browser's Convert call does",
     "Converts a page the browser downloaded, as the component's Convert does for it: a dat "
     "file becomes an HTML page, a thread page or a thread list becomes the browser's link "
     "text. The file is read and written in code page 932 (Shift_JIS). Unless --output is "
     "given, FILE is rewritten in place, as the browser expects: keep a copy of anything you "
     "may want back. The read point of the thread is kept in the settings file, and the "
     "lines the browser would read are printed: result, PageTitle, ContentType, Charset and "
     "ReturnURL.\n\n"
     "Only regular files are converted: a folder (without --board), a FIFO or a device is "
     "refused before anything is read, and so is a compressed file, known by its first bytes "
     "(gzip, bzip2, xz, zstd, zip, 7z, RAR, lz4, lzip, compress). Any other file goes to the "
     "component, a dat file with stray NUL bytes too.\n\n"
     "A file fetched as a dat file (--get-url ending in \".dat\") that already is the page made "
     "of one (it opens exactly as the pages this tool writes, \"<HTML><HEAD><TITLE>\", the "
     "title, the META line, the BODY line and the back link, and ends with "
     "\"</BODY></HTML>\") is not converted again, which would empty every post: it is left "
     "byte for byte, no read point is read or stored, nothing is printed on standard output "
     "or written to --output, and a line on standard error says so; the exit status is 0. "
     "The browser's Convert has no such test.\n\n"
     "The page is the component's, whatever the file holds; a line on standard error, "
     "\"tallowen: FILE: warning: ...\", says when it does not hold every post of the file "
     "whole, which an archive run (--board) would refuse: a file that is no dat file (see "
     "ARCHIVES), text that is not code page 932, a post cut at its slot's end.",
     kConvertOptions},
    {"post", "[OPTIONS] --url URL --name TEXT --mail TEXT --message TEXT",
     "build the POST request of the post form",
     "Shows the post form as the browser's ShowForm does, with the boxes filled in from the "
     "options, and prints the result and the request: result, IsShowForm, FormActionURL, "
     "ReturnURL and SendTextData. Nothing is sent.",
     kPostOptions},
    {"change-url",
     "URL",
     "print the dat URL of a thread page URL",
     "Prints the URL the browser fetches for URL: a thread page of the board becomes its dat "
     "file's URL; any other URL is printed unchanged.",
     {}},
    {"change-agent",
     "URL NEWURL AGENT",
     "print the user agent for fetching NEWURL",
     "Prints the user agent the component gives the browser for fetching NEWURL, with the "
     "browser's own user agent AGENT; empty when the browser's own is to be used.",
     {}},
    {"url-list",
     "INDEX",
     "print entry INDEX (0 to 10) of the URL list",
     "Prints entry INDEX of the list of URL patterns the component handles; entry 0 is the "
     "board's servers.",
     {}},
    {"version",
     "",
     "print the component's version",
     "Prints the component's version as the browser shows it.",
     {}},
};

// The tool's help shows only "EXIT STATUS", convert's help shows only "ARCHIVES", and the manual
// page shows every section. Those two are found by exact title, so renaming one drops it from the
// terminal help. A paragraph that starts with two spaces, as in EXAMPLES, is printed verbatim.
constexpr SectionHelp kSections[] = {
    {"ARCHIVES",
     "With --board http://HOST/BBS/, every FILE must be named KEY.dat, KEY being the thread's "
     "key in digits (the name the board gives its dat files). For 1200000002.dat the thread "
     "page URL is http://HOST/test/read.cgi/BBS/1200000002/ and the fetched URL "
     "http://HOST/BBS/dat/1200000002.dat. A name that does not fit is refused with a line of "
     "its own. A FOLDER stands for the files in it; folders inside it are not searched, and "
     "names starting with \".\" are left out, as are files whose names do not end in "
     "\".dat\" (counted in the summary, not failed). A file named twice is converted once.\n\n"
     "The files are converted in parallel. On a terminal a progress line shows the files "
     "done, their number, the failures and the rate (shorter where the terminal is narrow); "
     "at the end a summary is printed. A file "
     "that fails is reported on standard error, \"tallowen: FILE: error N: DESCRIPTION\", "
     "and the others go on. Ctrl-C (or SIGTERM, or the terminal closing) stops the run after "
     "the files being converted: each file is either converted whole or left as it was, the "
     "read points are stored, and the summary says how many were converted and how many were "
     "not started. A second Ctrl-C drops the files in progress, leaving them as they were, "
     "and still stores the read points. On a terminal each is acknowledged at once, also "
     "while the run waits for a file's turn, the settings file's lock or the thread list, "
     "whose download is abandoned. A third ends the tool at once: the pages written keep, "
     "and the next run gives their threads the read points it could not store. Read points that "
     "cannot be stored (another run "
     "stopped while it holds tallowen.ini.lock, a full disk) are named on standard error and "
     "counted in the summary.\n\n"
     "Where the component's rules make no sense for a folder of saved threads, an archive run "
     "does better:\n\n"
     "A page converted before (by an earlier run, or by another run over the same folder at the "
     "same time) is left as it is, with its read point, and counted as \"already converted\" "
     "in the summary, not as a failure (with --output nothing is written for it). So the same "
     "command can be run again after new dat files were added or after a run was stopped. "
     "Runs over the same files at once take turns at each file (an flock on it while it is "
     "converted), so each file is converted once and the other run finds its page. A page "
     "converted before is one that opens and ends exactly as this tool writes its pages; a "
     "page found so whose thread has no read point (a run killed before it stored it) gets "
     "the one its conversion stored, its number of posts, and the summary says how many "
     "were given back.\n\n"
     "A file is replaced only by a page that holds every post of it whole (the component "
     "replaces it by whatever page its rules make). Each of these is left byte for byte, "
     "named on standard error with the reason and counted as failed (with --output nothing "
     "is written for it): a file that is no dat file (empty; an HTML page or a message a "
     "server sent instead; any line that is not name<>mail<>date<>body<> with four \"<>\", "
     "the first line holding the title after its fourth; a last line without its line "
     "break); text that is not code page 932 (valid UTF-8 with any byte over 0x7F, or a "
     "lead byte followed by a byte no character has; other encodings whose bytes happen to "
     "form code page 932 characters are not told apart); a post longer than its slot on the "
     "page (10,240 characters, its markup included), which the page would cut; a file larger "
     "than a page can hold of any dat, 90,193,920 bytes (four times 1,101 slots of 10,240 "
     "characters of 2 bytes), refused before it is read; and any failure of the rules. A "
     "post's block is cut at a stray NUL byte, as the component cuts it: what follows a NUL "
     "in a dat file is what a broken write left. A page that this tool wrote with other "
     "bytes after its end (a downloader appending to it) is neither a dat file nor a page "
     "converted before, and is left as it is.\n\n"
     "A file that changed after it was read (its size, modification or change time, or the "
     "file its name leads to) is not replaced by the page of its older bytes: it is left as "
     "it is and named, to be converted again by a later run. In place, the page keeps the "
     "dat file's owner, group and mode where the system allows (always as root); a KEY.dat "
     "that is a symbolic link stays one, and the file it leads to is replaced by the page. A "
     "file that needs more memory than there is fails alone, named, and the run goes on. "
     "A full disk (ENOSPC, EDQUOT) stops the run between files, as a signal does: one line "
     "names the first file whose page could not be written, the summary says the run was "
     "stopped by a full disk, and the pages written so far are kept with their read "
     "points (exit 1).\n\n"
     "Titles: from the server's title cache DIR/HOST.dat; for a thread the cache lacks, from "
     "the board's thread list, downloaded at most once in the run whatever the number of "
     "files and jobs, and not again after that download failed (the browser's lookup deletes "
     "the cache and downloads the list again for every such thread); else from the dat file's "
     "first line, the field after its fourth \"<>\", cut to 1,023 characters as a title read "
     "from the cache is. The titles the list gives are added to the cache (those of the "
     "other boards stay); the cache is never deleted, and the dat files' titles are not "
     "stored. With --offline the list is not downloaded. A list download that stalls holds "
     "the run for its time-out at most: 15 s without data, 60 s in all.\n\n"
     "Read points: each thread's new read point is stored as the browser's Convert stores "
     "it once its page was written, and only then, but the one stored before is not read (Convert "
     "reads it only for the ReturnURL, "
     "which an archive run does not show)."},
    {"EXIT STATUS",
     "0 when everything was done (a page converted before counts as done); 1 when the "
     "component failed, when a read point, a title or the dialog's position could not be "
     "stored (or, with --board, any file failed or was refused, or a full disk stopped the "
     "run); 2 for bad usage; 128 + the signal's number when a run with --board was stopped "
     "by a signal (130 for Ctrl-C). A run with --board that meets several exits with the "
     "first that applies: read points, titles or pages not stored (1), a stop by a signal "
     "(128 + the signal), a file failed or refused (1).\n\n"
     "A failure of the component is printed as \"tallowen: error N: DESCRIPTION\", N being "
     "the automation error number the browser would get, often followed by a line saying "
     "which limit of the page or which file was at fault."},
    {"FILES",
     "DIR/tallowen.ini: the read points of the threads converted (DIR is the --home folder).\n\n"
     "DIR/HOST.dat: the thread titles of the board server HOST, refilled from the board's "
     "thread list when a title is missing (with --board, once in a run, and added to)."},
    {"ENVIRONMENT",
     "XDG_STATE_HOME, HOME: where the default --home folder lies.\n\n"
     "LC_ALL, LC_CTYPE, LANG: file names that the terminal's character set cannot show are "
     "printed with their bytes as \\xHH. The printed lines are always UTF-8."},
    {"EXAMPLES",
     "Convert one dat file, writing the page elsewhere:\n\n"
     "  tallowen convert --url http://news.board.example.jp/test/read.cgi/poem/123/ \\\n"
     "      --get-url http://news.board.example.jp/poem/dat/123.dat -o 123.html 123.dat\n\n"
     "Convert a folder of a board's dat files into another folder, without downloads:\n\n"
     "  tallowen convert --offline --board http://news.board.example.jp/poem/ \\\n"
     "      -o pages/ archive/"},
};

// Text wrapped at width columns, each line indented by indent spaces.
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent,
                   std::size_t width = 79) {
  // column counts every character already on the current output line, the indent included.
  std::size_t column = 0;
  while (!text.empty()) {
    // Words are split on single spaces only. A run of spaces yields empty words, which are
    // skipped. A "\n" stays inside its word, so ordinary paragraphs must not rely on line breaks.
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (word.empty()) continue;
    // A word is moved to a new line only when the line already holds something. A word wider than
    // width still goes out whole on its own line. Example: at column 75 with width 79, a 4-letter
    // word needs 75 + 1 + 4 = 80 columns, so it starts a new line.
    if (column > 0 && column + 1 + word.size() > width) {
      out += '\n';
      column = 0;
    }
    // The first word of each line gets the indent instead of a separating space.
    if (column == 0) {
      out.append(indent, ' ');
      column = indent;
    } else {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  // Every call ends its text with one newline; empty text adds just that newline.
  out += '\n';
}

// Splits at every "\n\n" and always returns at least one element: text without a blank line is one
// paragraph, and an empty text is one empty paragraph. "a\n\n\n\nb" gives "a", "" and "b".
std::vector<std::string_view> Paragraphs(std::string_view text) {
  std::vector<std::string_view> paragraphs;
  for (;;) {
    const std::size_t end = text.find("\n\n");
    paragraphs.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return paragraphs;
    text = text.substr(end + 2);
  }
}

// The two leading spaces mark a command line to be copied, as in EXAMPLES; such paragraphs keep
// their own line breaks instead of being wrapped.
bool IsVerbatim(std::string_view paragraph) {
  return paragraph.substr(0, 2) == "  ";
}

void AppendParagraphs(std::string& out, std::string_view text, std::size_t indent) {
  bool first = true;
  for (const std::string_view paragraph : Paragraphs(text)) {
    // A blank line goes between paragraphs, not before the first one.
    if (!first) out += '\n';
    first = false;
    if (IsVerbatim(paragraph)) {
      // The loop runs while start <= size so that the last line, which has no "\n", is printed
      // too; after it start becomes size + 1 and the loop ends. The verbatim lines keep their two
      // marking spaces, and the indent comes on top of them.
      for (std::size_t start = 0; start <= paragraph.size();) {
        const std::size_t end = std::min(paragraph.find('\n', start), paragraph.size());
        out.append(indent, ' ');
        out.append(paragraph.substr(start, end - start));
        out += '\n';
        start = end + 1;
      }
    } else {
      AppendWrapped(out, paragraph, indent);
    }
  }
}

// Builds the tag of an option's help entry. {'o', "output", "FILE"} gives "-o, --output FILE", and
// {'\0', "home", "DIR"} gives "    --home DIR"; the four spaces stand in for "-o, " so that long
// names line up.
std::string OptionNames(const OptionHelp& option) {
  std::string names;
  if (option.shortName != '\0') {
    names += '-';
    names += option.shortName;
    names += ", ";
  } else {
    names += "    ";
  }
  names += "--";
  names += option.longName;
  if (option.argument != nullptr) {
    names += ' ';
    names += option.argument;
  }
  return names;
}

// The tag is indented by 2 and the text wrapped under it at 8, which leaves the text clear of the
// tags.
void AppendOptions(std::string& out, std::span<const OptionHelp> options) {
  for (const OptionHelp& option : options) {
    out += "  ";
    out += OptionNames(option);
    out += '\n';
    AppendWrapped(out, option.text, 8);
  }
}

// "tallowen NAME OPERANDS", one line for each line of operands, the first
// after prefix, the others after then.
void AppendSynopsis(std::string& out, const CommandHelp& command, const char* prefix,
                    const char* then = "") {
  // Operands are split first into paragraphs, then into lines. The first line of each paragraph
  // gets prefix, the rest get then. For convert this gives "Usage: tallowen convert ... FILE"
  // followed by "   or: tallowen convert --board ...".
  for (const std::string_view line : Paragraphs(command.operands)) {
    std::string_view rest = line;
    for (bool first = true;; first = false) {
      const std::size_t end = rest.find('\n');
      out += first ? prefix : then;
      out += "tallowen ";
      out += command.name;
      // Empty operands, as for version, print the bare command name with no trailing space.
      if (!rest.substr(0, end).empty()) {
        out += ' ';
        out += rest.substr(0, end);
      }
      out += '\n';
      if (end == std::string_view::npos) break;
      rest = rest.substr(end + 1);
    }
  }
}

// roff: a backslash and a hyphen written as such, and a line that would start
// with a control character kept as text.
std::string Roff(std::string_view text) {
  // lineStart begins true, so the first character of the text is checked as well as each character
  // after a "\n".
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    // The zero-width "\&" keeps roff from taking a line that starts with "." or "'" as a request.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    // "\e" prints a backslash. "\-" prints a real minus sign, so options copied from the rendered
    // page still work as typed.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// Puts ".PP" between paragraphs and sets verbatim paragraphs in an indented .RS 4 block with
// filling off (.nf to .fi).
void AppendRoffParagraphs(std::string& out, std::string_view text) {
  bool first = true;
  for (const std::string_view paragraph : Paragraphs(text)) {
    if (!first) out += ".PP\n";
    first = false;
    if (IsVerbatim(paragraph)) {
      out += ".RS 4\n.nf\n";
      std::string lines;
      for (std::size_t start = 0; start <= paragraph.size();) {
        const std::size_t end = std::min(paragraph.find('\n', start), paragraph.size());
        std::string_view line = paragraph.substr(start, end - start);
        // The two marking spaces are dropped because .RS already indents. Shorter lines, including
        // empty ones, lose only what they have.
        line.remove_prefix(std::min<std::size_t>(2, line.size()));
        lines += line;
        lines += '\n';
        start = end + 1;
      }
      out += Roff(lines);
      out += ".fi\n.RE\n";
    } else {
      out += Roff(paragraph);
      out += '\n';
    }
  }
}

// .TP makes the first following line the tag and the next the indented text. For example, -o gives
// "\fB\-o\fR \fIFILE\fR, \fB\-\-output\fR \fIFILE\fR". The escapes written directly here must not
// go through Roff, which would double their backslashes.
void AppendRoffOptions(std::string& out, std::span<const OptionHelp> options) {
  for (const OptionHelp& option : options) {
    out += ".TP\n";
    if (option.shortName != '\0') {
      out += "\\fB\\-";
      out += option.shortName;
      out += "\\fR";
      if (option.argument != nullptr) out += std::string(" \\fI") + option.argument + "\\fR";
      out += ", ";
    }
    // Roff on the long name turns its hyphens into "\-" as well, so "get-url" is set as
    // "get\-url".
    out += "\\fB\\-\\-" + Roff(option.longName) + "\\fR";
    if (option.argument != nullptr) out += std::string(" \\fI") + Roff(option.argument) + "\\fR";
    out += '\n';
    out += Roff(option.text);
    out += '\n';
  }
}

std::string VersionText() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
         std::to_string(kVersionBuild) + "." + std::to_string(kVersionRevision);
}

}  // namespace

// Spans over the constexpr tables, which have static storage, so the views stay valid for the
// whole run.
std::span<const CommandHelp> Commands() {
  return kCommands;
}
std::span<const OptionHelp> GlobalOptions() {
  return kGlobalOptions;
}
std::span<const SectionHelp> Sections() {
  return kSections;
}

// Searches by exact, case-sensitive name and returns nullptr for any name not in kCommands.
const CommandHelp* FindCommand(const std::string& name) {
  for (const CommandHelp& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// The whole text is built first and written with a single fputs.
void PrintToolHelp(std::FILE* out) {
  std::string text = "Usage: tallowen [--home DIR] COMMAND [OPTIONS] [ARGUMENTS]\n\n";
  AppendWrapped(text,
                "The board extension's conversions and posting on the command line, with the "
                "files, read points and title caches it keeps for the browser.",
                0);
  text += "\nCommands:\n";
  for (const CommandHelp& command : kCommands) {
    std::string line = std::string("  ") + command.name;
    // The name column is 16 characters wide: "  change-agent" is 14 and gets two spaces of
    // padding. resize also cuts a longer line, so a name must stay under 14 characters to keep a
    // gap before its summary.
    line.resize(16, ' ');
    text += line + command.summary + "\n";
  }
  text += "\nOptions of every command (before or after the command's name):\n";
  AppendOptions(text, kGlobalOptions);
  text += "\n";
  AppendWrapped(text,
                "\"--\" ends the options: what follows is taken as arguments, even when it "
                "starts with \"-\". Run \"tallowen COMMAND --help\" (or \"tallowen help COMMAND\") "
                "for a command's options; "
                "\"man tallowen\" has all of it.",
                0);
  // Only the exit status is copied into the short help, indented by 2 like the option tags.
  for (const SectionHelp& section : kSections) {
    if (std::string_view(section.title) == "EXIT STATUS") {
      text += "\nExit status:\n";
      AppendParagraphs(text, section.text, 2);
    }
  }
  std::fputs(text.c_str(), out);
}

// The order is usage lines, description, the command's own options, the options of every command,
// then for convert alone the ARCHIVES section.
void PrintCommandHelp(std::FILE* out, const CommandHelp& command) {
  std::string text;
  AppendSynopsis(text, command, "Usage: ", "   or: ");
  text += '\n';
  AppendParagraphs(text, command.description, 0);
  if (!command.options.empty()) {
    text += "\nOptions:\n";
    AppendOptions(text, command.options);
  }
  text += "\nOptions of every command:\n";
  AppendOptions(text, kGlobalOptions);
  for (const SectionHelp& section : kSections) {
    if (std::string_view(command.name) == "convert" &&
        std::string_view(section.title) == "ARCHIVES") {
      text += "\nArchives:\n";
      AppendParagraphs(text, section.text, 2);
    }
  }
  std::fputs(text.c_str(), out);
}

// With nullptr, the hint names the tool's help instead of a command's.
std::string TryHelpLine(const CommandHelp* command) {
  if (command == nullptr) return "Try 'tallowen --help' for more information.";
  return std::string("Try 'tallowen ") + command->name + " --help' for more information.";
}

// Prints the version line, then the board domain, converted to UTF-8 from the tool's text type.
void PrintVersion(std::FILE* out) {
  std::fprintf(out, "tallowen %s\nBoard domain: %s\n", VersionText().c_str(),
               ToUtf8(kBoardDomain).c_str());
}

// Section headers and requests are written directly. Every text taken from the tables goes through
// Roff, or through the option and paragraph writers that use it.
std::string ManualPage() {
  std::string page;
  // The date field of .TH is left empty.
  page += ".TH TALLOWEN 1 \"\" \"tallowen " + VersionText() + "\" \"User Commands\"\n";
  page += ".SH NAME\ntallowen \\- convert and post for the board service on the command line\n";
  page += ".SH SYNOPSIS\n.nf\n";
  std::string synopsis;
  // An empty prefix prints every command's synopsis lines with nothing before them, one per line,
  // inside .nf so roff does not join them.
  for (const CommandHelp& command : kCommands) AppendSynopsis(synopsis, command, "");
  page += Roff(synopsis);
  page += ".fi\n.SH DESCRIPTION\n";
  page += Roff(
      "tallowen runs the board extension's conversions and posting on the command line, with "
      "the files, read points and title caches it keeps for the browser. Every page, file and "
      "failure number is the one the browser gets from the component.");
  page += "\n.PP\n";
  page += Roff(
      "Options may come before or after the command's name; \"--\" ends the options, so that "
      "what follows is taken as arguments even when it starts with \"-\". A value may follow "
      "its option as the next argument, or after \"=\" (long options) or directly (short "
      "options).");
  page += "\n.SH COMMANDS\n";
  for (const CommandHelp& command : kCommands) {
    page += ".SS ";
    page += command.name;
    page += "\n.nf\n";
    std::string lines;
    AppendSynopsis(lines, command, "");
    page += Roff(lines);
    page += ".fi\n.PP\n";
    AppendRoffParagraphs(page, command.description);
    if (!command.options.empty()) {
      page += ".PP\nOptions:\n";
      AppendRoffOptions(page, command.options);
    }
  }
  page += ".SH OPTIONS OF EVERY COMMAND\n";
  AppendRoffOptions(page, kGlobalOptions);
  for (const SectionHelp& section : kSections) {
    page += ".SH ";
    page += section.title;
    page += '\n';
    AppendRoffParagraphs(page, section.text);
  }
  return page;
}

// Builds the completion script from the same tables, so a new option or command needs no change
// here.
std::string BashCompletion() {
  // Lists "--long" and then "-s" where there is a short form, for compgen -W.
  const auto words = [](std::span<const OptionHelp> options) {
    std::string list;
    for (const OptionHelp& option : options) {
      if (!list.empty()) list += ' ';
      list += std::string("--") + option.longName;
      if (option.shortName != '\0') list += std::string(" -") + option.shortName;
    }
    return list;
  };
  // The options whose value is a folder, a file, or something else (no
  // completion).
  std::string folders, files, others;
  // Sorts every option that takes a value into one of three "|"-joined case patterns.
  const auto sort = [&](std::span<const OptionHelp> options) {
    for (const OptionHelp& option : options) {
      if (option.argument == nullptr) continue;
      const std::string_view kind = option.argument;
      // The argument word picks the completion: "DIR" completes folders, "FILE" completes files,
      // and any other word falls into the pattern that completes nothing.
      std::string& list = kind == "DIR" ? folders : kind == "FILE" ? files : others;
      // An option without a short form yields an empty string here, which the test below skips.
      for (const std::string& name :
           {std::string("--") + option.longName,
            option.shortName != '\0' ? std::string("-") + option.shortName : std::string()}) {
        // Wrapping both the list and the name in "|" matches whole names only. With
        // "--url|--get-url" already there, "|--url|--get-url|" contains "|--url|", so post's --url
        // is not added twice. A plain search would also find "--url" inside "--get-url".
        if (name.empty() || ("|" + list + "|").find("|" + name + "|") != std::string::npos)
          continue;
        if (!list.empty()) list += '|';
        list += name;
      }
    }
  };
  // Every table is sorted into the same three lists, so the value completion for the previous word
  // does not depend on the command: -o completes files after any command.
  sort(kGlobalOptions);
  std::string commands, alternatives, cases;
  for (const CommandHelp& command : kCommands) {
    sort(command.options);
    commands += commands.empty() ? "" : " ";
    alternatives += alternatives.empty() ? "" : "|";
    commands += command.name;
    alternatives += command.name;
    // "FILE|FOLDER..." contains "FILE" too. Only convert's operands hold it, so the other commands
    // complete options only.
    const bool takesFiles = std::string_view(command.operands).find("FILE") != std::string::npos;
    // Each command gets one case arm, which sets the options to offer and whether operands are
    // files.
    cases += std::string("    ") + command.name + ") options=\"" + words(command.options) +
             "\" operands=" + (takesFiles ? "files" : "none") + " ;;\n";
  }
  std::string script = "# bash completion for tallowen, generated from the tool's help table.\n";
  script += "_tallowen() {\n";
  script += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n";
  script += "  local global=\"" + words(kGlobalOptions) + "\"\n";
  script += "  local command= options= operands=none i\n";
  // The command is the first word before the cursor that matches a command name; global options
  // before it match no name and are passed over.
  script += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  script += "    case ${COMP_WORDS[i]} in\n";
  script += "      " + alternatives + ") command=${COMP_WORDS[i]}; break ;;\n";
  script += "    esac\n";
  script += "  done\n";
  // A value being typed for an option is completed, or left alone, before anything else; return
  // stops the command-based completion below.
  script += "  case $prev in\n";
  if (!folders.empty())
    script += "    " + folders + ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n";
  if (!files.empty())
    script += "    " + files + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
  if (!others.empty()) script += "    " + others + ") return ;;\n";
  script += "  esac\n";
  script += "  case $command in\n" + cases + "  esac\n";
  // Before a command, offer the command names and global options. After one, offer options when
  // the word starts with "-" or the command takes no operands, and file names otherwise.
  script += "  if [[ -z $command ]]; then\n";
  script += "    COMPREPLY=($(compgen -W \"" + commands + " $global\" -- \"$cur\"))\n";
  script += "  elif [[ $cur == -* || $operands == none ]]; then\n";
  script += "    COMPREPLY=($(compgen -W \"$options $global\" -- \"$cur\"))\n";
  script += "  else\n";
  // compopt is silenced because shells without it would print an error during completion.
  script += "    compopt -o filenames 2>/dev/null\n";
  script += "    COMPREPLY=($(compgen -f -- \"$cur\"))\n";
  script += "  fi\n";
  script += "}\n";
  script += "complete -F _tallowen tallowen\n";
  return script;
}

}  // namespace tallowen::tool
