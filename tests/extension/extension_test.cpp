// The extend members over the shared state: start-up, initialisation and the
// small members.
#include "extension/extension.h"
#include "extension/extension_state.h"

#include <gtest/gtest.h>

#include "tests/support/failure_of.h"

#include "build_config.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

using testing::FakePlatform;

using testing::ErrorOf;

// Expected URLs are built from the configured board domain, so these tests follow build_config.
Text Domain() {
  return Text(kBoardDomain);
}

// The first Extension runs start-up once: it sets started, copies smartLink from the host, sets
// the settings path and creates one host object. Later constructions skip start-up but reset the
// per-page fields in the shared state, so every object sees the reset.
TEST(Extension, MainRunsOnceThenEveryObjectIsInitialised) {
  FakePlatform fake;
  fake.hosts.smartLink = true;
  ExtensionState state;
  Extension first(state, fake.platform);
  EXPECT_TRUE(state.started);
  EXPECT_TRUE(state.smartLink);
  EXPECT_EQ(state.settingsPath, u"/module/tallowen.ini");
  EXPECT_EQ(fake.hosts.created, 1);

  state.isShowForm = true;
  Extension second(state, fake.platform);
  EXPECT_EQ(fake.hosts.created, 1);  // Main did not run again
  EXPECT_FALSE(first.IsShowForm());  // the new object reset it for all
  EXPECT_EQ(first.Charset(), 0);
  EXPECT_EQ(first.ReturnURL(), u"");
}

// An empty application object only leaves smartLink off; the browser object is still created.
TEST(Extension, StartUpWithoutApplicationObjectKeepsSmartLinkOff) {
  FakePlatform fake;
  fake.hosts.appEmpty = true;
  ExtensionState state;
  Extension e(state, fake.platform);
  EXPECT_FALSE(state.smartLink);
  EXPECT_NE(state.browserObject, nullptr);
}

// The failure from browser creation propagates out of the constructor and leaves started false and
// settingsPath empty, so the next construction tries start-up again.
TEST(Extension, FailedStartUpCreatesNoObjectAndIsTriedAgain) {
  FakePlatform fake;
  fake.hosts.browserFails = true;
  ExtensionState state;
  EXPECT_EQ(ErrorOf([&] { Extension e(state, fake.platform); }), 429);
  EXPECT_FALSE(state.started);
  EXPECT_EQ(state.settingsPath, u"");
  fake.hosts.browserFails = false;
  Extension e(state, fake.platform);
  EXPECT_TRUE(state.started);
}

// Index 0 gives the domain wildcard and indexes 1 to 10 give the empty text. 11 and -1 fail with
// error 9 and leave the index variable as it was.
TEST(Extension, URLList) {
  FakePlatform fake;
  ExtensionState state;
  Extension e(state, fake.platform);
  std::int32_t index = 0;
  EXPECT_EQ(e.URLList(index), u"http://*." + Domain() + u"/*");
  for (std::int32_t i : {1, 10}) EXPECT_EQ(e.URLList(i), u"");
  for (const std::int32_t bad : {11, -1}) {
    std::int32_t i = bad;
    EXPECT_EQ(ErrorOf([&] { e.URLList(i); }), 9);
    EXPECT_EQ(i, bad);  // the index is read, not changed
  }
}

// Setup records its window as the host window and shows a single message box owned by it.
TEST(Extension, SetupHelpFileAndVersion) {
  FakePlatform fake;
  ExtensionState state;
  Extension e(state, fake.platform);
  e.Setup(4242);
  EXPECT_EQ(state.hostWindow, 4242);
  ASSERT_EQ(fake.messageBox.shown.size(), 1u);
  EXPECT_EQ(fake.messageBox.shown[0].owner, 4242);
  EXPECT_EQ(fake.messageBox.shown[0].text, u"セットアップ項目は有りません。");
  EXPECT_EQ(fake.messageBox.shown[0].title, u"tallowen");
  EXPECT_EQ(e.HelpFile(), u"/module/tallowen.chm");
  EXPECT_EQ(e.Version(), u"1.3.213");
}

// A read.cgi URL on the board domain becomes its dat URL, with or without the l50 suffix. Another
// host, or a path without board and thread, comes back unchanged.
TEST(Extension, ChangeURL) {
  FakePlatform fake;
  ExtensionState state;
  Extension e(state, fake.platform);
  const Text host = u"news." + Domain();
  struct Case {
    Text url, expected;
  } cases[] = {
      {u"http://" + host + u"/test/read.cgi/poem/1234/l50",
       u"http://" + host + u"/poem/dat/1234.dat"},
      {u"http://" + host + u"/test/read.cgi/poem/1234", u"http://" + host + u"/poem/dat/1234.dat"},
      {u"http://other.example.net/test/read.cgi/poem/1234/",
       u"http://other.example.net/test/read.cgi/poem/1234/"},
      {u"http://" + host + u"/poem/", u"http://" + host + u"/poem/"},
      {u"http://" + host + u"/test/read.cgi/", u"http://" + host + u"/test/read.cgi/"},
  };
  for (const Case& c : cases) EXPECT_EQ(e.ChangeURL(c.url), c.expected) << ToUtf8(c.url);
}

// Only lower-case .dat URLs on the board domain, with an agent beginning with Monazilla (lower
// case too), get "Monazilla/1.00 (agent)". Every other case answers the empty text, which the
// tests expect whenever the agent is not to be changed.
TEST(Extension, ChangeAgent) {
  FakePlatform fake;
  ExtensionState state;
  Extension e(state, fake.platform);
  const Text dat = u"http://news." + Domain() + u"/poem/dat/1234.dat";
  struct Case {
    Text newUrl, agent, expected;
  } cases[] = {
      {dat, u"Monazilla/1.00 (x)", u"Monazilla/1.00 (Monazilla/1.00 (x))"},
      {dat, u"monazilla", u"Monazilla/1.00 (monazilla)"},
      {dat, u"Mozilla/5.0", u""},
      {u"http://news." + Domain() + u"/poem/dat/1234.DAT", u"Monazilla", u""},
      {u"http://other.example.net/poem/dat/1234.dat", u"Monazilla", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(e.ChangeAgent(u"ignored", c.newUrl, c.agent), c.expected) << ToUtf8(c.agent);
}

// The kept page room: any room up to the limit; larger room only while the
// page that used it filled at least half of it.
TEST(PageBuffer, LargeRoomIsKeptWhileLargePagesComeAndLetGoAfter) {
  // The kept page room is reused only if its capacity is at most kKeptPageCapacity, or if at least
  // half of it was used. For example, twice the limit with the limit used is kept, but one less is
  // not.
  struct Case {
    const char* name;
    std::size_t capacity;
    std::size_t used;
    bool kept;
  } cases[] = {
      {"small room, nearly empty", 1000, 1, true},
      {"room at the limit, empty", kKeptPageCapacity, 0, true},
      {"larger room, half filled", 2 * kKeptPageCapacity, kKeptPageCapacity, true},
      {"larger room, less than half filled", 2 * kKeptPageCapacity, kKeptPageCapacity - 1, false},
  };
  // Comparing data pointers shows whether the same allocation came back; a taken buffer is always
  // empty.
  for (const Case& c : cases) {
    ExtensionState state;
    Text buffer;
    buffer.reserve(c.capacity);
    buffer.assign(c.used, u'x');
    const char16_t* room = buffer.data();
    KeepPageBuffer(state, std::move(buffer));
    const Text taken = TakePageBuffer(state);
    EXPECT_EQ(taken.data() == room, c.kept) << c.name;
    EXPECT_TRUE(taken.empty()) << c.name;
  }
}

}  // namespace
}  // namespace tallowen
