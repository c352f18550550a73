// The host application's two automation objects, as far as the component relies
// on them. Every call may fail with a Failure.
#pragma once

#include <cstdint>
#include <memory>

#include "board/failure.h"
#include "board/text.h"

namespace tallowen {

// "corbelix.ferrowyn"
class AppObject {
 public:
  virtual ~AppObject() = default;
  // The property LumbrixDetail_SmartLink converted to a Boolean.
  virtual bool LumbrixDetailSmartLink() = 0;
};

// "corbelix.lumbrix"
class BrowserObject {
 public:
  virtual ~BrowserObject() = default;
  virtual Text URLEncode(TextView value, Int16 mode) = 0;
  virtual Text TempPath() = 0;
  // url and file are passed by reference, as the host's method takes them.
  virtual Text RequestURL(std::int32_t window, Text& url, TextView second, TextView third,
                          Text& file, Int16 last) = 0;
};

// The browser object for a call that needs it; a missing one fails as "Object
// required", as a call on an empty object variable does.
inline BrowserObject& RequiredBrowser(BrowserObject* browser) {
  if (browser == nullptr) throw Failure(ErrorNumber::ObjectRequired);
  return *browser;
}

class HostObjects {
 public:
  virtual ~HostObjects() = default;
  // Creation fails with a Failure when the ProgID is not registered; the
  // application object may come out empty (nullptr).
  virtual std::unique_ptr<AppObject> CreateAppObject() = 0;
  virtual std::unique_ptr<BrowserObject> CreateBrowserObject() = 0;
};

}  // namespace tallowen
