// ShowForm on the shared state.
#include "extension/show_form.h"

#include <utility>

#include "posting/post_request.h"

namespace tallowen {

bool ShowForm(ExtensionState& state, Platform& platform, std::int32_t fwHwnd,
              std::int32_t /*formIndex*/, TextView baseUrl, TextView /*sourceFileName*/) {
  // Set first, because the PostContext built next reads state.hostWindow.
  state.hostWindow = fwHwnd;
  FormResult result = ShowForm(
      PostContext{platform, state.browserObject.get(), state.hostWindow, state.settingsPath},
      baseUrl);
  // Only Posted returns true; NoThreadURL sets IsShowForm, Cancelled clears it, and NotParsed
  // leaves it unchanged.
  switch (result.outcome) {
    case FormOutcome::NoThreadURL:
      state.isShowForm = true;
      return false;
    case FormOutcome::NotParsed:
      return false;
    case FormOutcome::Cancelled:
      state.isShowForm = false;
      return false;
    case FormOutcome::Posted:
      break;
  }
  // This copy must come before the move below, which leaves result.target unspecified; swapping
  // the two lines would lose FormActionURL's value.
  state.formActionURL = result.target;
  state.returnURL = std::move(result.target);
  state.sendTextData = std::move(result.body);
  return true;
}

}  // namespace tallowen
