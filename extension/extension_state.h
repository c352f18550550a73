// The per-thread state behind every extend object. Whoever runs the core keeps
// one per thread: the COM shell in a TLS slot, the tool one per run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "board/text.h"
#include "convert/dat_to_html.h"
#include "convert/title_lookup.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace tallowen {

struct ExtensionState {
  bool started = false;  // Main has run on this thread, in its present apartment
  std::unique_ptr<AppObject> appObject;
  std::unique_ptr<BrowserObject> browserObject;
  bool smartLink = false;
  Text settingsPath;
  std::int32_t hostWindow = 0;
  Int16 charset = 0;
  bool isShowForm = false;
  Text contentType;
  Text sendTextData;
  Text formActionURL;
  Text pageTitle;
  Text returnURL;
  std::array<Text, 11> urlList;
  // What the last dat page left out of its dat (a post cut at its slot's
  // end); no property shows it: the command-line tool reads it.
  DatPageFacts datPage;
  // The dat being converted, while ConvertDat looks up its title; empty
  // otherwise (extension/hooks.h).
  TextView datInTitleLookup;
  // The room of a page converted earlier, kept for the next page: Windows'
  // heap hands out every large block with fresh memory pages, whose first
  // touch costs more than writing the page into them.
  Text pageBuffer;
};

// The host objects start-up stored, taken out of a state.
struct HeldHostObjects {
  std::unique_ptr<AppObject> appObject;
  std::unique_ptr<BrowserObject> browserObject;
};

// Ends the state's start-up, so that the next extend object on its thread
// runs it again, and hands over the host objects for the caller to release,
// or to let go of, as their apartment allows.
HeldHostObjects EndStartUp(ExtensionState& state);

// Room up to this many characters is always kept for the next page; more only
// while the page that used it filled at least half of it.
constexpr std::size_t kKeptPageCapacity = std::size_t{4} << 20;

// The kept page buffer, emptied, for a converter to write its page into.
Text TakePageBuffer(ExtensionState& state);

// Keeps the room of buffer, still holding the page it was used for, for the
// next page.
void KeepPageBuffer(ExtensionState& state, Text&& buffer);

// What the title lookup reaches from this state.
inline TitleSource TitleSourceOf(ExtensionState& state, Platform& platform) {
  return {platform, state.browserObject.get(), state.hostWindow};
}

}  // namespace tallowen
