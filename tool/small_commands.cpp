// change-url, change-agent, url-list and version.
#include <cstdio>

#include "tool/commands.h"
#include "tool/tool_support.h"

namespace tallowen::tool {

namespace {

// Core text is printed as UTF-8, one line on standard output.
void PrintLine(TextView text) {
  std::printf("%s\n", ToUtf8(text).c_str());
}

}  // namespace

int RunChangeURLCommand(const CommandLine& line) {
  const SessionOptions options = ReadSessionOptions(line);
  // Operands are checked before the session exists, so a bad command line fails before the home
  // folder is created.
  const auto p = line.Operands({"URL"});
  Session session(options);
  PrintLine(session.extension().ChangeURL(FromUtf8(p[0])));
  return 0;
}

int RunChangeAgentCommand(const CommandLine& line) {
  const SessionOptions options = ReadSessionOptions(line);
  const auto p = line.Operands({"URL", "NEWURL", "AGENT"});
  Session session(options);
  PrintLine(session.extension().ChangeAgent(FromUtf8(p[0]), FromUtf8(p[1]), FromUtf8(p[2])));
  return 0;
}

int RunURLListCommand(const CommandLine& line) {
  const SessionOptions options = ReadSessionOptions(line);
  const auto p = line.Operands({"INDEX"});
  std::int32_t index = 0;
  // Shared by both failures below: trailing characters, and text that std::stoll rejects.
  const auto notANumber = [&] {
    line.Fail("INDEX must be a whole number, not '" + DisplayName(p[0]) + "'");
  };
  try {
    std::size_t used = 0;
    // std::stoll throws std::invalid_argument for no digits and std::out_of_range past long long,
    // both caught below as std::logic_error; used catches "12x", where it is 2 against a size of
    // 3.
    const long long value = std::stoll(p[0], &used);
    if (used != p[0].size()) notANumber();
    index = Int32Of(value);
  } catch (const std::logic_error&) {
    notANumber();
  }
  Session session(options);
  PrintLine(session.extension().URLList(index));
  return 0;
}

int RunVersionCommand(const CommandLine& line) {
  const SessionOptions options = ReadSessionOptions(line);
  // Called with no names, for a command that has no operands.
  line.Operands({});
  Session session(options);
  PrintLine(session.extension().Version());
  return 0;
}

}  // namespace tallowen::tool
