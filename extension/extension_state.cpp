// The end of a state's start-up, and the page room it keeps between conversions.
#include "extension/extension_state.h"

#include <utility>

namespace tallowen {

HeldHostObjects EndStartUp(ExtensionState& state) {
  state.started = false;
  return {std::move(state.appObject), std::move(state.browserObject)};
}

Text TakePageBuffer(ExtensionState& state) {
  Text page = std::move(state.pageBuffer);
  state.pageBuffer = Text();
  page.clear();
  return page;
}

void KeepPageBuffer(ExtensionState& state, Text&& buffer) {
  // A larger buffer is kept only while it is at least half filled: pages that
  // large are coming one after another (a huge thread read again), and the
  // first much smaller page lets it go.
  if (buffer.capacity() > kKeptPageCapacity && buffer.capacity() / 2 > buffer.size()) return;
  state.pageBuffer = std::move(buffer);
}

}  // namespace tallowen
