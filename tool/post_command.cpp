// post: ShowForm with the dialog's answers given on the command line.
#include <cstdio>

#include "platform/posix/posix_dialog.h"
#include "tool/commands.h"
#include "tool/tool_support.h"

namespace tallowen::tool {

namespace {

// A line break typed into the message box is CR LF; a bare LF given on the
// command line stands for one.
Text AsTypedMessage(TextView text) {
  Text typed;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == kLf && (i == 0 || text[i - 1] != kCr)) typed += kCr;
    typed += text[i];
  }
  return typed;
}

const char16_t* BooleanText(bool value) {
  return value ? u"true" : u"false";
}

}  // namespace

int RunPostCommand(const CommandLine& line) {
  const SessionOptions options = ReadSessionOptions(line);
  const Text url = FromUtf8(line.Required("url"));
  PostDialogAnswer answer;
  answer.name = FromUtf8(line.Required("name"));
  answer.mail = FromUtf8(line.Required("mail"));
  answer.message = AsTypedMessage(FromUtf8(line.Required("message")));
  answer.close = line.Flag("cancel") ? DialogClose::Cancel : DialogClose::Submit;
  line.Operands({});

  ScriptedPostDialogs dialogs(answer);
  Session session(options, &dialogs);
  Extension& extension = session.extension();
  const bool result = extension.ShowForm(0, 0, url, u"");
  PrintField(stdout, "result", BooleanText(result));
  PrintField(stdout, "IsShowForm", BooleanText(extension.IsShowForm()));
  PrintField(stdout, "FormActionURL", extension.FormActionURL());
  PrintField(stdout, "ReturnURL", extension.ReturnURL());
  PrintField(stdout, "SendTextData", extension.SendTextData());
  if (session.ReportFailedProfileWrites("the dialog's position or title"))
    return ExitCodeOf(Outcome::kStorageLost);
  return 0;
}

}  // namespace tallowen::tool
