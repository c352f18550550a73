// The small members of extend, start-up (Main) and the per-object initialisation.
#include "extension/extension.h"

#include "board/board_url.h"
#include "build_config.h"
#include "extension/convert.h"
#include "extension/show_form.h"

namespace tallowen {

// Main runs only while the state is not started, so it runs once per state until it succeeds or
// EndStartUp resets it; Initialise runs for every object.
Extension::Extension(ExtensionState& state, Platform& platform)
    : state_(state), platform_(platform) {
  if (!state_.started) Main();
  Initialise();
}

void Extension::Main() {
  // Start-up stops at the first step that fails; the state stays not started,
  // so that the next creation on this thread tries again from the beginning.
  state_.appObject = platform_.hosts.CreateAppObject();
  // Without an app object, smartLink keeps its earlier value, false in a fresh state.
  if (state_.appObject) state_.smartLink = state_.appObject->LumbrixDetailSmartLink();
  state_.browserObject = platform_.hosts.CreateBrowserObject();
  // The settings file is where Convert keeps the read points.
  state_.settingsPath = JoinPath(platform_.files, platform_.module.Folder(), kSettingsFileName);
  state_.started = true;
}

void Extension::Initialise() {
  state_.isShowForm = false;
  // Only the first two slots are reset; the rest of the eleven keep whatever they held.
  state_.urlList[0] = URLPattern(kBoardDomain);
  state_.urlList[1].clear();
}

Text Extension::ChangeAgent(TextView /*url*/, TextView newUrl, TextView lxAgent) {
  // An empty result leaves the agent unchanged. Only dat requests on the board domain are wrapped,
  // and an agent already naming Monazilla in any case is left alone, so it is never wrapped twice;
  // "X" becomes "Monazilla/1.00 (X)".
  if (Find(1, newUrl, kBoardDomain) == 0) return {};
  if (Tail(newUrl, 4) != u".dat") return {};
  if (FindIgnoreCase(1, lxAgent, u"Monazilla") == 0) return {};
  Text agent = u"Monazilla/1.00 (";
  agent += lxAgent;
  agent += u')';
  return agent;
}

Text Extension::ChangeURL(TextView url) {
  const bool onBoard = Find(1, url, kBoardDomain) != 0;
  const bool threadPage = Find(1, url, u"read.cgi") != 0;
  if (onBoard && threadPage) {
    BoardAddress address;
    // A board thread page that ParseBoardURL cannot read is fetched as it is.
    if (ParseBoardURL(url, address) == kTrue16) return DatURL(address);
  }
  return Text(url);
}

std::int32_t Extension::Convert(std::int32_t fwHwnd, TextView sourceFileName, TextView url,
                                TextView getUrl, TextView /*refUrl*/, TextView /*contextType*/) {
  return tallowen::Convert(state_, platform_, fwHwnd, sourceFileName, url, getUrl);
}

void Extension::Setup(std::int32_t fwHwnd) {
  // Later title lookups download for this window, since TitleSourceOf reads hostWindow.
  state_.hostWindow = fwHwnd;
  platform_.messageBox.ShowInformation(fwHwnd, u"セットアップ項目は有りません。",
                                       platform_.module.Comments());
}

Text Extension::HelpFile() {
  return JoinPath(platform_.files, platform_.module.Folder(), kHelpFileName);
}

bool Extension::ShowForm(std::int32_t fwHwnd, std::int32_t formIndex, TextView baseUrl,
                         TextView sourceFileName) {
  return tallowen::ShowForm(state_, platform_, fwHwnd, formIndex, baseUrl, sourceFileName);
}

Text Extension::URLList(std::int32_t& index) {
  // Any index outside 0 to 10 fails instead of being clamped.
  if (index < 0 || index >= static_cast<std::int32_t>(state_.urlList.size())) FailSubscript();
  return state_.urlList[static_cast<std::size_t>(index)];
}

Text Extension::Version() {
  // For example, 1, 2 and 3 give "1.2.3".
  const VersionNumbers v = platform_.module.Version();
  Text text = IntText(v.major);
  text += u'.';
  text += IntText(v.minor);
  text += u'.';
  text += IntText(v.revision);
  return text;
}

}  // namespace tallowen
