// ShowForm and PostTimeStamp: the post dialog's input turned into a POST body.
#pragma once

#include <cstdint>

#include "board/text.h"
#include "platform/platform.h"

namespace tallowen {

// What ShowForm reaches: the platform, the host's browser object (nullptr when
// start-up could not create it), the host window that owns the dialog and the
// settings file that keeps the dialog's position.
struct PostContext {
  Platform& platform;
  BrowserObject* browser;
  std::int32_t hostWindow;
  TextView settingsPath;
};

enum class FormOutcome {
  NoThreadURL,  // the base URL holds no "read.cgi": no dialog, IsShowForm becomes true
  NotParsed,    // the URL cannot be taken apart: no dialog, nothing changes
  Cancelled,    // "キャンセル" or the close box: IsShowForm becomes false
  Posted,       // body and target built for the host to send
};

struct FormResult {
  FormOutcome outcome;
  Text body;    // the form-encoded POST body, when posted
  Text target;  // the URL it goes to, when posted
};

// The post dialog for the thread at baseUrl, titled after the thread, and the
// POST request built from its input.
FormResult ShowForm(const PostContext& context, TextView baseUrl);

Text PostTimeStamp(Clock& clock);

}  // namespace tallowen
