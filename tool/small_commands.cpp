// change-url, change-agent, url-list and version.
#include <cstdio>

#include "tool/commands.h"
#include "tool/tool_support.h"

namespace tallowen::tool {

namespace {

void PrintLine(TextView text) {
  std::printf("%s\n", ToUtf8(text).c_str());
}

}  // namespace

int RunChangeURLCommand(const std::vector<std::string>& arguments) {
  Args args(arguments);
  const SessionOptions options = ReadSessionOptions(args);
  const auto p = args.Positional(1);
  Session session(options);
  PrintLine(session.extension().ChangeURL(FromUtf8(p[0])));
  return 0;
}

int RunChangeAgentCommand(const std::vector<std::string>& arguments) {
  Args args(arguments);
  const SessionOptions options = ReadSessionOptions(args);
  const auto p = args.Positional(3);
  Session session(options);
  PrintLine(session.extension().ChangeAgent(FromUtf8(p[0]), FromUtf8(p[1]), FromUtf8(p[2])));
  return 0;
}

int RunURLListCommand(const std::vector<std::string>& arguments) {
  Args args(arguments);
  const SessionOptions options = ReadSessionOptions(args);
  const auto p = args.Positional(1);
  std::int32_t index;
  try {
    std::size_t used = 0;
    const long long value = std::stoll(p[0], &used);
    if (used != p[0].size()) throw UsageError("INDEX must be a whole number");
    index = Int32Of(value);
  } catch (const std::logic_error&) {
    throw UsageError("INDEX must be a whole number");
  }
  Session session(options);
  PrintLine(session.extension().URLList(index));
  return 0;
}

int RunVersionCommand(const std::vector<std::string>& arguments) {
  Args args(arguments);
  const SessionOptions options = ReadSessionOptions(args);
  args.Positional(0);
  Session session(options);
  PrintLine(session.extension().Version());
  return 0;
}

}  // namespace tallowen::tool
