// The POSIX host stand-in: URLEncode, TempPath and RequestURL over libcurl.
#include "platform/posix/posix_host.h"

#include <curl/curl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/posix/posix_temp_files.h"

namespace tallowen {

namespace {

// Builds the host's app and browser objects from one set of options. The app object only reports
// the numbered-link setting. Each browser object form-encodes text through the code page, owns a
// temporary folder made on first use, and downloads over libcurl, honouring the offline flag and
// the shared abandon flag. The first TempPath call sweeps abandoned run folders, creates its own
// folder, notes it for removal on interruption and locks it against other runs, and the destructor
// removes it. libcurl's global setup runs once per process, just before the first download.
void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class PosixAppObject : public AppObject {
 public:
  explicit PosixAppObject(bool smartLink) : smartLink_(smartLink) {}
  bool LumbrixDetailSmartLink() override { return smartLink_; }

 private:
  bool smartLink_;
};

class PosixBrowserObject : public BrowserObject {
 public:
  PosixBrowserObject(PosixHostOptions options, AnsiCodePage& ansi)
      : options_(std::move(options)), ansi_(ansi) {}

  // Removes the folder before dropping its note, so an interruption in between still finds it
  // recorded; the shared lock is given up only once the folder is gone.
  ~PosixBrowserObject() override {
    if (!tempFolder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(tempFolder_, ignored);
      noted_.reset();
      close(folderHold_);
    }
  }

  Text URLEncode(TextView value, Int16 /*mode*/) override {
    return FormEncode(ansi_.Encode(value));
  }

  // Made on the first call only; a failed mkdtemp throws before tempFolder_ is set, so the next
  // call tries again.
  Text TempPath() override {
    if (tempFolder_.empty()) {
      const char* base = getenv("TMPDIR");
      const std::string folder = base && *base ? base : "/tmp";
      RemoveLeftTemporaries(folder, Left::Folders);
      std::string pattern = TemporaryFolderPattern(folder);
      {
        // mkdtemp names the folder only as it makes it: a removal of the
        // noted temporaries waits until it is noted.
        const std::unique_lock<std::mutex> turn = TemporaryRecordTurn();
        if (mkdtemp(pattern.data()) == nullptr)
          throw Failure(ErrorNumber::PathFileAccess, "cannot create a temporary folder");
        noted_ = std::make_unique<NotedTemporary>(pattern, NotedTemporary::Kind::Folder, turn);
      }
      // The shared lock keeps other runs' sweeps from removing the folder however old it grows.
      folderHold_ = HoldTemporaryFolder(pattern);
      tempFolder_ = pattern;
    }
    return FromUtf8(tempFolder_);
  }

  Text RequestURL(std::int32_t /*window*/, Text& url, TextView, TextView, Text& file,
                  Int16) override {
    // Empty text means nothing was downloaded: offline, abandoned, or failed, in which case the
    // partly written file is removed; success hands back url.
    if (options_.offline || (options_.abandon != nullptr && options_.abandon->load())) return {};
    const std::string target = ToUtf8(file);
    if (!Download(ToUtf8(url), target)) {
      std::remove(target.c_str());
      return {};
    }
    return url;
  }

 private:
  // A nonzero return makes libcurl abort the transfer as soon as the abandon flag is set.
  static int Abandoned(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(abandon)->load() ? 1 : 0;
  }

  bool Download(const std::string& url, const std::string& target) {
    InitialiseCurlOnce();
    FILE* out = std::fopen(target.c_str(), "wb");
    if (out == nullptr) return false;
    CURL* curl = curl_easy_init();
    curl_slist* connectTo = nullptr;
    for (const std::string& entry : options_.connectTo)
      connectTo = curl_slist_append(connectTo, entry.c_str());
    bool ok = false;
    if (curl != nullptr) {
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
      curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
      // Makes an HTTP error status count as a failed transfer instead of saving the error page.
      curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
      curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
      curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
      // A server that stops sending gives up after 15 s, not the whole minute.
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 15L);
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      if (options_.abandon != nullptr) {
        // Asked several times a second, also while nothing arrives.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, options_.abandon);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Abandoned);
      }
      if (connectTo != nullptr) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
      ok = curl_easy_perform(curl) == CURLE_OK;
      curl_easy_cleanup(curl);
    }
    curl_slist_free_all(connectTo);
    // A failing close, which flushes the buffered body, also fails the download.
    ok = std::fclose(out) == 0 && ok;
    return ok;
  }

  PosixHostOptions options_;
  AnsiCodePage& ansi_;
  std::string tempFolder_;
  std::unique_ptr<NotedTemporary> noted_;
  int folderHold_ = -1;
};

}  // namespace

// For example the bytes "a b/" give "a+b%2F": 0x2F splits into the nibbles 2 and 15, looked up in
// kHex.
Text FormEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += static_cast<char16_t>(c);
    } else if (c == ' ') {
      out += u'+';
    } else {
      out += u'%';
      out += static_cast<char16_t>(kHex[c >> 4]);
      out += static_cast<char16_t>(kHex[c & 15]);
    }
  }
  return out;
}

PosixHostObjects::PosixHostObjects(PosixHostOptions options, AnsiCodePage& ansi)
    : options_(std::move(options)), ansi_(ansi) {}

std::unique_ptr<AppObject> PosixHostObjects::CreateAppObject() {
  return std::make_unique<PosixAppObject>(options_.smartLink);
}

std::unique_ptr<BrowserObject> PosixHostObjects::CreateBrowserObject() {
  // Each browser gets its own copy of the options, sharing the abandon flag by pointer; ansi must
  // outlive it.
  return std::make_unique<PosixBrowserObject>(options_, ansi_);
}

}  // namespace tallowen
