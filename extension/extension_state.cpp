// One ExtensionState per thread that creates extend objects.
#include "extension/extension_state.h"

#include <utility>

namespace tallowen {

Text TakePageBuffer(ExtensionState& state) {
  Text page = std::move(state.pageBuffer);
  state.pageBuffer = Text();
  page.clear();
  return page;
}

void KeepPageBuffer(ExtensionState& state, Text&& buffer) {
  if (buffer.capacity() > kKeptPageCapacity) return;
  state.pageBuffer = std::move(buffer);
}

ExtensionState& ThreadExtensionState() {
  thread_local ExtensionState state;
  return state;
}

}  // namespace tallowen
