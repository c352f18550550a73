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

// The body, piece by piece; the host encodes the submit caption, the name and
// mail when they are not empty, and the message always.
Text PostBody(const PostContext& context, const BoardAddress& address, WriteWin& dialog) {
  BrowserObject* browser = context.browser;
  Text body = u"bbs=";
  body += address.bbs;
  body += u"&key=";
  body += address.key;
  body += u"&time=";
  body += PostTimeStamp(context.platform.clock);
  body += u"&submit=";
  body += RequiredBrowser(browser).URLEncode(kSubmitCaption, kEncodeMode);
  body += u"&FROM=";
  const Text name = dialog.HandleText();
  if (!name.empty()) body += RequiredBrowser(browser).URLEncode(name, kEncodeMode);
  body += u"&mail=";
  const Text mail = dialog.MailaddressText();
  if (!mail.empty()) body += RequiredBrowser(browser).URLEncode(mail, kEncodeMode);
  body += u"&MESSAGE=";
  body += RequiredBrowser(browser).URLEncode(dialog.MessageText(), kEncodeMode);
  return body;
}

}  // namespace

FormResult ShowForm(const PostContext& context, TextView baseUrl) {
  if (Find(1, baseUrl, u"read.cgi") == 0) return {FormOutcome::NoThreadURL, {}, {}};
  BoardAddress address;
  if (ParseBoardURL(baseUrl, address) != kTrue16) return {FormOutcome::NotParsed, {}, {}};

  WriteWin dialog(context.platform, context.hostWindow, context.settingsPath);
  const TitleSource titles{context.platform, context.browser, context.hostWindow};
  dialog.SetTitle(GetThreadTitle(titles, address.host, address.bbs, address.key) +
                  Text(kTitleSuffix));
  const DialogClose how = dialog.Show();
  // The close box confirms nothing, so it ends the call as "キャンセル" does.
  if (dialog.CancelFlg() != kFalse16 || how == DialogClose::CloseBox) {
    dialog.Unload();
    return {FormOutcome::Cancelled, {}, {}};
  }
  Text body = PostBody(context, address, dialog);
  dialog.Unload();
  return {FormOutcome::Posted, std::move(body), PostTargetURL(address)};
}

Text PostTimeStamp(Clock& clock) {
  const LocalTime now = clock.Now();
  // The local clock of the target systems runs in Japan Standard Time, nine
  // hours ahead of UTC; less that shift it gives the board's seconds since 1970.
  constexpr long long kJapanTimeShift = 9 * 3600;
  const long long seconds = WallClockSeconds(now) - kJapanTimeShift;
  return IntText(seconds);
}

}  // namespace tallowen
