// One ExtensionState per thread that creates extend objects.
#include "extension/extension_state.h"

namespace tallowen {

ExtensionState& ThreadExtensionState() {
  thread_local ExtensionState state;
  return state;
}

}  // namespace tallowen
