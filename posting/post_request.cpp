// ShowForm: the post dialog's input turned into a POST body and its target;
// PostTimeStamp: the body's time field.
#include "posting/post_request.h"

#include "board/board_url.h"
#include "board/failure.h"
#include "convert/title_lookup.h"
#include "posting/write_win.h"

namespace tallowen {
namespace {

constexpr TextView kTitleSuffix = u" への投稿";
constexpr TextView kSubmitCaption = u"書き込む";
constexpr Int16 kEncodeMode = 1;

BrowserObject& Browser(ExtensionState& state) {
  if (!state.browserObject) throw Failure(ErrorNumber::ObjectRequired);
  return *state.browserObject;
}

// The body, piece by piece; the host encodes the submit caption, the name and
// mail when they are not empty, and the message always.
Text PostBody(ExtensionState& state, Platform& platform, const BoardAddress& address,
              WriteWin& dialog) {
  Text body = u"bbs=";
  body += address.bbs;
  body += u"&key=";
  body += address.key;
  body += u"&time=";
  body += PostTimeStamp(platform.clock);
  body += u"&submit=";
  body += Browser(state).URLEncode(kSubmitCaption, kEncodeMode);
  body += u"&FROM=";
  const Text name = dialog.HandleText();
  if (!name.empty()) body += Browser(state).URLEncode(name, kEncodeMode);
  body += u"&mail=";
  const Text mail = dialog.MailaddressText();
  if (!mail.empty()) body += Browser(state).URLEncode(mail, kEncodeMode);
  body += u"&MESSAGE=";
  body += Browser(state).URLEncode(dialog.MessageText(), kEncodeMode);
  return body;
}

}  // namespace

bool ShowForm(ExtensionState& state, Platform& platform, std::int32_t fwHwnd,
              std::int32_t /*formIndex*/, TextView baseUrl, TextView /*sourceFileName*/) {
  state.hostWindow = fwHwnd;
  if (Find(1, baseUrl, u"read.cgi") == 0) {
    state.isShowForm = true;
    return false;
  }
  BoardAddress address;
  if (ParseBoardURL(baseUrl, address) == 0) return false;

  WriteWin dialog(state, platform);
  dialog.SetTitle(GetThreadTitle(state, platform, address.host, address.bbs, address.key) +
                  Text(kTitleSuffix));
  const DialogClose how = dialog.Show();
  // The close box confirms nothing, so it ends the call as "キャンセル" does.
  if (dialog.CancelFlg() != kFalse16 || how == DialogClose::CloseBox) {
    state.isShowForm = false;
    dialog.Unload();
    return false;
  }
  Text body = PostBody(state, platform, address, dialog);
  dialog.Unload();

  const Text target = PostTargetURL(address);
  state.formActionURL = target;
  state.returnURL = target;
  state.sendTextData = std::move(body);
  return true;
}

Text PostTimeStamp(Clock& clock) {
  const LocalTime now = clock.Now();
  constexpr long long kShift = 9 * 3600;
  const long long seconds = WallClockSeconds(now) - kShift;
  return IntText(seconds);
}

}  // namespace tallowen
