// convert: rewrites a downloaded file in place as the host's Convert call does,
// then prints what the host would read from the properties.
#include <cstdio>

#include "tool/commands.h"
#include "tool/tool_support.h"

namespace tallowen::tool {

int RunConvertCommand(const std::vector<std::string>& arguments) {
  Args args(arguments);
  const SessionOptions options = ReadSessionOptions(args);
  const Text url = FromUtf8(args.Required("url"));
  const Text getUrl = FromUtf8(args.Required("get-url"));
  const Text refUrl = FromUtf8(args.Value("ref-url").value_or(""));
  const Text contextType = FromUtf8(args.Value("context-type").value_or(""));
  const auto p = args.Positional(1);
  const Text file = FromUtf8(p[0]);

  Session session(options);
  Extension& extension = session.extension();
  const std::int32_t result = extension.Convert(0, file, url, getUrl, refUrl, contextType);
  std::printf("result=%d\n", static_cast<int>(result));
  PrintField("PageTitle", extension.PageTitle());
  PrintField("ContentType", extension.ContentType());
  std::printf("Charset=%d\n", static_cast<int>(extension.Charset()));
  PrintField("ReturnURL", extension.ReturnURL());
  return 0;
}

}  // namespace tallowen::tool
