// WriteWin's load and unload steps.
#include "posting/write_win.h"

#include <cmath>
#include <limits>

#include "board/failure.h"

namespace tallowen {

// Worked example: screen 800 and outer 1001 give ToInt32(-201) = -201, halved to -100 rather than
// -101. A fractional difference is rounded by ToInt32 before the halving, and ToInt32 fails on a
// difference beyond 32 bits.
std::int32_t CentredEdge(double screen, double outer) {
  // Integer division in C++ drops the fraction towards zero.
  return ToInt32(screen - outer) / 2;
}

float LoadedEdge(ProfileStore& profiles, TextView settingsPath, TextView key, double screen,
                 double outer) {
  // The default is the centred edge as text, and the capacity caps how much of a stored value is
  // parsed; the Win32 store cuts a longer value to 255 characters.
  const ProfileRead read = profiles.GetProfileText(
      settingsPath, kWriteWinSection, key, IntText(CentredEdge(screen, outer)), kWriteWinCapacity);
  // A key that is present but empty also reads as count 0, so it takes the centred edge too.
  if (read.count == 0) return static_cast<float>(CentredEdge(screen, outer));
  // TextToReal needs the whole value to be a number: "12x" or a blank value fails with a type
  // mismatch, which leaves the constructor through its catch.
  const double value = TextToReal(ValueOfCount(read));
  // The edge is held in single precision; a value beyond it cannot be held.
  if (std::fabs(value) > std::numeric_limits<float>::max()) FailOverflow();
  return static_cast<float>(value);
}

// Both edges are parsed before MoveTo, so a failing Top read never moves the window; the catch
// destroys it and rethrows.
WriteWin::WriteWin(Platform& platform, std::int32_t hostWindow, TextView settingsPath)
    : platform_(platform), settingsPath_(settingsPath), window_(platform.dialogs.Create()) {
  try {
    window_->SetOwner(hostWindow);
    const float left = LoadedEdge(platform_.profiles, settingsPath_, u"Left",
                                  window_->ScreenWidth(), window_->OuterWidth());
    const float top = LoadedEdge(platform_.profiles, settingsPath_, u"Top", window_->ScreenHeight(),
                                 window_->OuterHeight());
    window_->MoveTo(left, top);
    cancelFlg_ = kFalse16;
  } catch (...) {
    window_->Destroy();
    throw;
  }
}

WriteWin::~WriteWin() {
  // After Unload, window_ has been moved out and is null, so nothing is destroyed twice.
  if (window_) window_->Destroy();
}

void WriteWin::SetTitle(TextView title) {
  window_->SetTitle(title);
}

DialogClose WriteWin::Show() {
  const DialogClose how = window_->ShowModal();
  // Only Cancel sets the flag; the close box leaves it at 0, so callers check the returned close
  // kind as well.
  if (how == DialogClose::Cancel) cancelFlg_ = kTrue16;
  return how;
}

Text WriteWin::HandleText() {
  return window_->HandleText();
}
Text WriteWin::MailaddressText() {
  return window_->MailaddressText();
}
Text WriteWin::MessageText() {
  return window_->MessageText();
}

void WriteWin::Unload() {
  const float left = window_->Left();
  const float top = window_->Top();
  platform_.profiles.PutProfileText(settingsPath_, kWriteWinSection, u"Left", RealText(left));
  platform_.profiles.PutProfileText(settingsPath_, kWriteWinSection, u"Top", RealText(top));
  // If either PutProfileText throws, window_ still holds the window and the destructor destroys
  // it. Moving it out first keeps the destructor from destroying it again, and the local deletes
  // it when Unload returns.
  std::unique_ptr<PostDialogWindow> window = std::move(window_);
  window->Destroy();
}

}  // namespace tallowen
