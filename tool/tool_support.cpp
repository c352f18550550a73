// The POSIX session behind every command, and how names are shown.
#include "tool/tool_support.h"

#include <langinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace tallowen::tool {

std::string DefaultHome() {
  // XDG_STATE_HOME counts only when set and non-empty; without HOME the folder is relative to the
  // working directory, as "./.local/state/tallowen".
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state != '\0') return std::string(state) + "/tallowen";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/state/tallowen";
}

SessionOptions ReadSessionOptions(const CommandLine& line) {
  SessionOptions options;
  options.home = line.Value("home").value_or(DefaultHome());
  // An explicit --home "" would otherwise name the working directory's root-relative nothing, so
  // it is refused.
  if (options.home.empty()) line.Fail("option '--home' needs a folder, not the empty text");
  options.host.offline = line.Flag("offline");
  options.host.smartLink = line.Flag("smart-link");
  options.host.connectTo = line.Values("connect-to");
  return options;
}

// The home folder as the system finds it: created as named, then its real
// path, so that a symbolic link or ".." in the name leads every file of it to
// the folder that was made. Names are bytes throughout.
std::string ResolvedHome(const std::string& home) {
  std::error_code error;
  std::filesystem::create_directories(home, error);
  // realpath allocates its result, freed once copied; a failed creation skips it and reports the
  // same failure as a failed realpath.
  char* real = error ? nullptr : realpath(home.c_str(), nullptr);
  if (real == nullptr)
    throw Failure(ErrorNumber::PathFileAccess, "cannot create the folder " + DisplayName(home));
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string WaitingFor(long holder) {
  // The holder's program, as the system names it ("tallowen", "vim").
  std::string program;
  if (holder > 0) {
    // The program's name comes from /proc; when it cannot be read the line names only the process
    // number.
    std::FILE* comm = std::fopen(("/proc/" + std::to_string(holder) + "/comm").c_str(), "r");
    if (comm != nullptr) {
      char name[64] = {};
      if (std::fgets(name, sizeof name, comm) != nullptr) program = name;
      std::fclose(comm);
      while (!program.empty() && program.back() == '\n') program.pop_back();
    }
  }
  // A holder of 0 or less is unknown, so no process is named.
  if (holder <= 0) return "waiting for another process to let go of the settings file's lock\u2026";
  if (program == "tallowen")
    return "waiting for another tallowen run (process " + std::to_string(holder) + ")\u2026";
  return "waiting for process " + std::to_string(holder) +
         (program.empty() ? std::string() : " (" + DisplayName(program) + ")") +
         ", which holds the settings file's lock\u2026";
}

ProfileFileStore::Notices StoreNotices(std::function<void(const std::function<void()>&)> print) {
  // Without a print function, each notice is printed directly.
  if (!print) print = [](const std::function<void()>& line) { line(); };
  ProfileFileStore::Notices notices;
  // The waiting notice is set only when standard error is a terminal; elsewhere it stays empty.
  if (isatty(STDERR_FILENO) == 1) {
    notices.waiting = [print](long holder) {
      const std::string message = WaitingFor(holder);
      print([&] { ReportError("", message); });
    };
  }
  notices.unlocked = [print](const std::string& folder) {
    // Static, so the warning is given once per process whichever store or thread meets such a
    // folder first.
    static std::once_flag told;
    std::call_once(told, [&] {
      print([&] {
        ReportError(folder,
                    "warning: this file system cannot lock files across machines; runs on "
                    "other machines at the same moment may lose each other's read points");
      });
    });
  };
  return notices;
}

std::unique_ptr<PostDialogWindow> Session::NoDialogs::Create() {
  throw Failure(ErrorNumber::AutomationError, "no post dialog in this command");
}

// Members initialise in declaration order, so ansi_ and files_ exist before profiles_ uses them;
// module_ creates and resolves the home folder here.
Session::Session(const SessionOptions& options, PostDialogs* dialogs, FileSystem* files,
                 ProfileStore* profiles, AnsiCodePage* ansi)
    : profiles_(ansi_, &files_, PathBytes),
      hosts_(options.host, ansi_),
      messageBox_(stdout),
      module_(PathText(ResolvedHome(options.home))),
      platform_{files ? *files : files_,
                ansi ? *ansi : ansi_,
                profiles ? *profiles : profiles_,
                hosts_,
                clock_,
                dialogs ? *dialogs : noDialogs_,
                messageBox_,
                module_} {
  files_.SweepOlderTemporaryNames();
  profiles_.SetNotices(StoreNotices());
  // Made last, as it needs state_ and platform_ already built.
  extension_ = std::make_unique<Extension>(state_, platform_);
}

bool Session::ReportFailedProfileWrites(const std::string& lost) const {
  if (FailedProfileWrites() == 0) return false;
  ReportError(PathBytes(LastFailedProfileFile()),
              "could not be written; " + lost + " it was to store is lost");
  return true;
}

std::string Grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose count of digits after it, itself included, is a
    // multiple of three: 1234567 has 7 digits, commas before index 1 and 4, giving 1,234,567; 123
    // gets none.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

void PrintField(std::FILE* out, const std::string& name, TextView value) {
  std::fprintf(out, "%s=%s\n", name.c_str(), ToUtf8(value).c_str());
}

std::string DisplayName(std::string_view bytes) {
  // The locale's character set is read once, at the first call, and kept for the process.
  static const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::string shown;
  const auto escape = [&](unsigned char b) {
    char hex[5];
    // Five bytes hold "\x", two hex digits and the terminating NUL.
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    shown += hex;
  };
  const Text text = PathText(bytes);
  for (std::size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    // A high surrogate followed by a low one is one character and is shown or escaped whole.
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    const TextView character(&text[i], pair ? 2 : 1);
    i += character.size();
    // A lone code unit from 0xDC80 to 0xDCFF stands for one undecodable byte: 0xDCFF less 0xDC00
    // gives \xFF.
    if (!pair && c >= 0xDC80 && c <= 0xDCFF) {
      escape(static_cast<unsigned char>(c - 0xDC00));  // a byte that is no UTF-8
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0x80 && !utf8)) {
      for (const char b : ToUtf8(character)) escape(static_cast<unsigned char>(b));
    } else {
      shown += ToUtf8(character);
    }
  }
  return shown;
}

}  // namespace tallowen::tool
