// The Windows test programs run in a Japanese locale: the ANSI code page is
// 932, so that every CP_ACP conversion reads and writes Shift_JIS as on a
// Japanese Windows.
#include <windows.h>

#include <gtest/gtest.h>

TEST(WineLocaleTest, AnsiCodePageIs932) {
  EXPECT_EQ(GetACP(), 932u);
}

TEST(WineLocaleTest, AnsiBytesDecodeAsShiftJis) {
  const char bytes[] = {'\x82', '\xA0'};  // HIRAGANA LETTER A
  wchar_t out[4] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, 2, out, 4), 1);
  EXPECT_EQ(out[0], L'\u3042');
}
