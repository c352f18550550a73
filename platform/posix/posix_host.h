// A stand-in for the host's automation objects that a Linux user can really
// use: form encoding of code page 932 bytes, a private temporary folder and
// real HTTP downloads (libcurl), or every download failing when offline.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/host.h"

namespace tallowen {

struct PosixHostOptions {
  bool smartLink = false;  // the host's numbered-link setting
  bool offline = false;    // every download fails
  // curl's --connect-to entries ("HOST:PORT:CONNECT-HOST:CONNECT-PORT"), so a
  // board host name can be served from a loopback server.
  std::vector<std::string> connectTo;
  // Once set, a download in progress gives up (and none is started).
  const std::atomic<bool>* abandon = nullptr;
};

class PosixHostObjects : public HostObjects {
 public:
  PosixHostObjects(PosixHostOptions options, AnsiCodePage& ansi);
  std::unique_ptr<AppObject> CreateAppObject() override;
  std::unique_ptr<BrowserObject> CreateBrowserObject() override;

 private:
  PosixHostOptions options_;
  AnsiCodePage& ansi_;
};

// Form encoding (application/x-www-form-urlencoded) of the code page bytes:
// letters, digits and "*-._" stay, a space becomes "+", every other byte %XX.
Text FormEncode(std::string_view bytes);

}  // namespace tallowen
