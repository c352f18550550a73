// In-memory stand-ins of every platform interface, for unit tests of the core.
// Each fake records what the core asked of it and can be told to fail.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/failure.h"
#include "board/text.h"
#include "platform/platform.h"

namespace tallowen::testing {

// Files as a map of path to bytes; paths use '/'.
class FakeFiles : public FileSystem {
 public:
  std::map<Text, std::string> files;
  std::set<Text> hidden;
  std::set<Text> undeletable;  // Delete fails
  std::set<Text> readOnly;     // WriteBytes fails, content kept
  std::set<Text> unreadable;   // ReadBytes fails
  bool existsFails = false;    // Exists cannot tell (answers true)
  std::vector<Text> deleted;

  char16_t Separator() const override { return u'/'; }
  std::int64_t FileLength(TextView path) override {
    auto it = files.find(Text(path));
    if (it == files.end()) FailFileNotFound();
    return static_cast<std::int64_t>(it->second.size());
  }
  std::string ReadBytes(TextView path) override {
    if (unreadable.count(Text(path))) throw Failure(ErrorNumber::PermissionDenied);
    auto it = files.find(Text(path));
    if (it == files.end()) FailFileNotFound();
    return it->second;
  }
  void WriteBytes(TextView path, std::string_view bytes) override {
    if (readOnly.count(Text(path))) throw Failure(ErrorNumber::PermissionDenied);
    files[Text(path)] = std::string(bytes);
  }
  bool Exists(TextView path) override { return existsFails || files.count(Text(path)) != 0; }
  void Delete(TextView path) override {
    if (undeletable.count(Text(path)) || !files.count(Text(path)))
      throw Failure(ErrorNumber::PermissionDenied);
    files.erase(Text(path));
    hidden.erase(Text(path));
    deleted.emplace_back(path);
  }
  void SetHiddenOnly(TextView path) override {
    if (!files.count(Text(path))) FailFileNotFound();
    hidden.insert(Text(path));
  }
};

// Stands in for the ANSI code page with UTF-8, so converter tests stay free of
// code page concerns; code page tests use the real codec.
class Utf8Ansi : public AnsiCodePage {
 public:
  Text Decode(std::string_view bytes) override { return FromUtf8(bytes); }
  std::string Encode(TextView text) override { return ToUtf8(text); }
};

// Profile files as sections of keys, matched ignoring case, with the buffer,
// default and truncation rules of the real store.
class FakeProfiles : public ProfileStore {
 public:
  struct Entry {
    Text key;
    Text value;
  };
  // file -> section (lower case) -> entries in order
  std::map<Text, std::map<Text, std::vector<Entry>>> data;
  std::set<Text> unwritable;  // files whose writes fail silently
  int writes = 0;             // PutProfileText calls and entries of PutProfileTexts
  int batches = 0;            // PutProfileTexts calls

  ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                             Pos capacity) override {
    Text value(defaultValue);
    if (const Entry* e = FindEntry(file, section, key)) value = e->value;
    ProfileRead read{Text(static_cast<std::size_t>(capacity), kNul), 0};
    if (capacity <= 0) return read;
    const Pos count = std::min<Pos>(Length(value), capacity - 1);
    read.buffer.replace(0, static_cast<std::size_t>(count), value.substr(0, count));
    read.count = count;
    return read;
  }
  void PutProfileText(TextView file, TextView section, TextView key, TextView value) override {
    ++writes;
    if (unwritable.count(Text(file))) return;
    auto& entries = data[Text(file)][Lower(section)];
    for (Entry& e : entries) {
      if (EqualsIgnoreCase(e.key, key)) {
        e.value = Text(value);
        return;
      }
    }
    entries.push_back({Text(key), Text(value)});
  }
  void PutProfileTexts(TextView file, TextView section,
                       const std::vector<std::pair<Text, Text>>& entries) override {
    ++batches;
    for (const auto& [key, value] : entries) PutProfileText(file, section, key, value);
  }

  const Entry* FindEntry(TextView file, TextView section, TextView key) const {
    auto f = data.find(Text(file));
    if (f == data.end()) return nullptr;
    auto s = f->second.find(Lower(section));
    if (s == f->second.end()) return nullptr;
    for (const Entry& e : s->second)
      if (EqualsIgnoreCase(e.key, key)) return &e;
    return nullptr;
  }
  // The stored value, or nullptr-like empty optional via a flag.
  bool Has(TextView file, TextView section, TextView key) const {
    return FindEntry(file, section, key) != nullptr;
  }
  Text Value(TextView file, TextView section, TextView key) const {
    const Entry* e = FindEntry(file, section, key);
    return e ? e->value : Text();
  }
};

// The host's objects: downloads come from a map of URL to file content.
class FakeBrowser : public BrowserObject {
 public:
  FakeFiles* files = nullptr;         // where RequestURL stores downloads
  std::map<Text, std::string> pages;  // URL -> bytes served
  Text tempPath = u"/tmp-host";
  bool tempPathFails = false;
  bool requestFails = false;  // the call itself fails
  bool urlEncodeFails = false;
  std::vector<Text> requests;  // URLs asked for
  std::vector<Text> encoded;   // values given to URLEncode
  std::vector<std::int32_t> windows;

  // Percent-encodes the UTF-8 bytes, so tests can read the value back.
  Text URLEncode(TextView value, Int16 mode) override {
    if (urlEncodeFails) throw Failure(ErrorNumber::AutomationError, "URLEncode failed");
    encoded.emplace_back(value);
    Text out = u"[";
    out += IntText(mode);
    out += u']';
    for (unsigned char c : ToUtf8(value)) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        out += static_cast<char16_t>(c);
      } else {
        static const char* hex = "0123456789ABCDEF";
        out += u'%';
        out += static_cast<char16_t>(hex[c >> 4]);
        out += static_cast<char16_t>(hex[c & 15]);
      }
    }
    return out;
  }
  Text TempPath() override {
    if (tempPathFails) throw Failure(ErrorNumber::AutomationError, "TempPath failed");
    return tempPath;
  }
  Text RequestURL(std::int32_t window, Text& url, TextView, TextView, Text& file, Int16) override {
    windows.push_back(window);
    requests.push_back(url);
    if (requestFails) throw Failure(ErrorNumber::AutomationError, "RequestURL failed");
    auto it = pages.find(url);
    if (it == pages.end() || files == nullptr) return {};
    files->files[file] = it->second;
    return u"OK";
  }
};

class FakeApp : public AppObject {
 public:
  bool smartLink = false;
  bool LumbrixDetailSmartLink() override { return smartLink; }
};

class FakeHosts : public HostObjects {
 public:
  FakeBrowser* browser = nullptr;  // handed out (not owned) when set
  bool smartLink = false;
  bool appEmpty = false;
  bool appFails = false;
  bool browserFails = false;
  int created = 0;

  std::unique_ptr<AppObject> CreateAppObject() override {
    if (appFails) throw Failure(ErrorNumber::CannotCreateObject);
    ++created;
    if (appEmpty) return nullptr;
    auto app = std::make_unique<FakeApp>();
    app->smartLink = smartLink;
    return app;
  }
  std::unique_ptr<BrowserObject> CreateBrowserObject() override;
};

// Forwards to a FakeBrowser owned by the test, so the test can inspect it.
class BrowserProxy : public BrowserObject {
 public:
  explicit BrowserProxy(FakeBrowser& b) : b_(b) {}
  Text URLEncode(TextView value, Int16 mode) override { return b_.URLEncode(value, mode); }
  Text TempPath() override { return b_.TempPath(); }
  Text RequestURL(std::int32_t w, Text& url, TextView s, TextView t, Text& file, Int16 l) override {
    return b_.RequestURL(w, url, s, t, file, l);
  }

 private:
  FakeBrowser& b_;
};

inline std::unique_ptr<BrowserObject> FakeHosts::CreateBrowserObject() {
  if (browserFails) throw Failure(ErrorNumber::CannotCreateObject);
  if (browser == nullptr) throw Failure(ErrorNumber::CannotCreateObject);
  return std::make_unique<BrowserProxy>(*browser);
}

class FixedClock : public Clock {
 public:
  LocalTime now{2009, 1, 2, 3, 4, 5};
  LocalTime Now() override { return now; }
};

class FakeMessageBox : public ModalMessageBox {
 public:
  struct Shown {
    std::int32_t owner;
    Text text;
    Text title;
  };
  std::vector<Shown> shown;
  void ShowInformation(std::int32_t owner, TextView text, TextView title) override {
    shown.push_back({owner, Text(text), Text(title)});
  }
};

class FakeModule : public ModuleInfo {
 public:
  Text folder = u"/module";
  Text Folder() override { return folder; }
  VersionNumbers Version() override { return {1, 3, 0, 213}; }
  Text Comments() override { return u"tallowen"; }
};

// No dialog: tests of the posting rules bring their own PostDialogs.
class NoDialogs : public PostDialogs {
 public:
  std::unique_ptr<PostDialogWindow> Create() override {
    throw Failure(ErrorNumber::AutomationError, "no dialog in this test");
  }
};

// Everything wired together: browser downloads land in files.
struct FakePlatform {
  FakeFiles files;
  Utf8Ansi utf8;
  FakeProfiles profiles;
  FakeBrowser browser;
  FakeHosts hosts;
  FixedClock clock;
  NoDialogs noDialogs;
  FakeMessageBox messageBox;
  FakeModule module;
  Platform platform;

  explicit FakePlatform(AnsiCodePage* ansi = nullptr, PostDialogs* dialogs = nullptr)
      : platform{files,      ansi ? *ansi : utf8,
                 profiles,   hosts,
                 clock,      dialogs ? *dialogs : noDialogs,
                 messageBox, module} {
    browser.files = &files;
    hosts.browser = &browser;
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
};

}  // namespace tallowen::testing
