// convert: rewrites a downloaded file as the browser's Convert call does (or
// writes the page elsewhere), then prints what the browser would read from
// the properties.
#include <cstdio>
#include <string>
#include <string_view>

#include "extension/convert.h"
#include "tool/commands.h"
#include "tool/convert_files.h"
#include "tool/replace_decision.h"
#include "tool/tool_support.h"

namespace tallowen::tool {

int RunConvertCommand(const CommandLine& line) {
  if (line.Flag("board")) {
    line.Exclusive("board", "url");
    line.Exclusive("board", "get-url");
    return RunArchiveCommand(line);
  }
  if (line.Flag("jobs")) line.Fail("option '--jobs' goes with '--board' only");
  const SessionOptions options = ReadSessionOptions(line);
  const Text url = FromUtf8(line.Required("url"));
  const Text getUrl = FromUtf8(line.Required("get-url"));
  const Text refUrl = FromUtf8(line.Value("ref-url").value_or(""));
  const Text contextType = FromUtf8(line.Value("context-type").value_or(""));
  const std::optional<std::string> output = line.Value("output");
  if (output && output->empty()) line.Fail("option '--output' needs a file name or '-'");
  const std::string file = line.Operands({"FILE"})[0];
  const bool toStdout = output && *output == "-";

  ReplaceDecision decision(ReplaceRules::kSingleFile);
  try {
    decision.Start(file, toStdout ? std::string() : output.value_or(""));
  } catch (const RefusedFile& refused) {
    const bool outputAtFault = std::string_view(refused.what()).rfind("the output", 0) == 0;
    ReportError(outputAtFault ? *output : file, refused.what());
    return kExitFailure;
  }

  PosixFileSystem system;
  system.CheckBeforeReplace(&decision);
  ConvertFiles files(system);
  const Text source = PathText(file);
  Session session(options, nullptr, &files, nullptr, &decision.Codec());
  files.Start(source,
              toStdout ? std::nullopt : std::optional<Text>(PathText(output.value_or(file))),
              IsDatDownload(getUrl), decision, session.state().datPage);
  Extension& extension = session.extension();
  std::int32_t result;
  try {
    const SourceTurn turn(file);
    const SourceReadThrough through(files, turn);
    result = extension.Convert(0, source, url, getUrl, refUrl, contextType);
  } catch (...) {
    Caught caught = CaughtNow(files.FailedFile(false));
    if (caught.outcome == Outcome::kNotice) {
      // A second run over the same file: nothing to do, and nothing was read
      // from the settings or written.
      if (toStdout) {
        caught.message += "; nothing was written to standard output";
      } else if (output) {
        caught.message += "; nothing was written to " + DisplayName(*output);
      }
    }
    // The component's failures name the file in their detail line.
    Report(caught, caught.outcome == Outcome::kFailure || caught.outcome == Outcome::kStorageLost
                       ? std::string()
                       : file);
    return ExitCodeOf(caught.outcome);
  }
  // What an archive run would have refused: the page is the component's.
  for (const std::string& warning : decision.Warnings()) ReportError(file, warning);
  // With the page on standard output, the lines go to standard error.
  std::FILE* out = toStdout ? stderr : stdout;
  std::fprintf(out, "result=%d\n", static_cast<int>(result));
  PrintField(out, "PageTitle", extension.PageTitle());
  PrintField(out, "ContentType", extension.ContentType());
  std::fprintf(out, "Charset=%d\n", static_cast<int>(extension.Charset()));
  PrintField(out, "ReturnURL", extension.ReturnURL());
  if (output && !files.PageWritten()) {
    ReportError(file, "not converted, so nothing was written to " +
                          (toStdout ? std::string("standard output") : DisplayName(*output)));
  }
  if (session.ReportFailedProfileWrites("the read point or title"))
    return ExitCodeOf(Outcome::kStorageLost);
  return 0;
}

}  // namespace tallowen::tool
