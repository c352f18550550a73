// The members of class extend as plain C++ over the shared state. The COM shell
// and the command-line tool both call these.
#pragma once

#include <cstdint>

#include "board/text.h"
#include "extension/extension_state.h"
#include "platform/platform.h"

namespace tallowen {

class Extension {
 public:
  // Runs Main when the state has not been started, then the per-object
  // initialisation. A failing Main leaves the state not started.
  Extension(ExtensionState& state, Platform& platform);

  Text ChangeAgent(TextView url, TextView newUrl, TextView lxAgent);
  Text ChangeURL(TextView url);
  std::int32_t Convert(std::int32_t fwHwnd, TextView sourceFileName, TextView url, TextView getUrl,
                       TextView refUrl, TextView contextType);
  void Setup(std::int32_t fwHwnd);
  Text HelpFile();
  bool ShowForm(std::int32_t fwHwnd, std::int32_t formIndex, TextView baseUrl,
                TextView sourceFileName);
  // Index is in and out in the interface; it is read and not changed.
  Text URLList(std::int32_t& index);
  Text Version();
  Int16 Charset() const { return state_.charset; }
  bool IsShowForm() const { return state_.isShowForm; }
  Text ContentType() const { return state_.contentType; }
  Text SendTextData() const { return state_.sendTextData; }
  Text FormActionURL() const { return state_.formActionURL; }
  Text PageTitle() const { return state_.pageTitle; }
  Text ReturnURL() const { return state_.returnURL; }

  ExtensionState& State() { return state_; }

 private:
  void Main();
  void Initialise();

  ExtensionState& state_;
  Platform& platform_;
};

}  // namespace tallowen
