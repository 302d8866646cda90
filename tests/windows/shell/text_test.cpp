// Text for the notification area's fixed fields.

#include "platform/win32/text.h"
#include "harness.h"

namespace zelto::platform::test {
namespace {

TEST(Text, ACutNeverSplitsASurrogatePair) {
  const std::wstring emoji = L"\U0001F50B";  // two UTF-16 units
  struct Case {
    std::wstring text;
    std::size_t units;
    std::wstring cut;
  };
  // With 126 x's the pair takes units 127 and 128, so a cut at 127 falls inside it and drops back
  // to 126. With 125 the pair ends exactly at 127 and stays whole.
  const Case cases[] = {
      {L"Zelto", 127, L"Zelto"},
      {std::wstring(200, L'x'), 127, std::wstring(127, L'x')},
      {std::wstring(126, L'x') + emoji, 127, std::wstring(126, L'x')},
      {std::wstring(125, L'x') + emoji + L"y", 127, std::wstring(125, L'x') + emoji},
      {emoji, 1, L""},
      {L"", 127, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(win32::cut_utf16(c.text, c.units), c.cut);
  }
}

TEST(Text, Utf8RoundTripsAndBadBytesAreReplaced) {
  const std::string text = "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x94\x8B";
  EXPECT_EQ(win32::widen(text), L"caf\u00e9 \u2713 \U0001F50B");
  EXPECT_EQ(win32::narrow(win32::widen(text)), text);
  // The literal is in two pieces because a hex escape takes in every hex digit that follows, and b
  // is one.
  EXPECT_EQ(win32::widen("a\xFF"
                         "b"),
            L"a\uFFFDb");
  EXPECT_EQ(win32::widen(""), L"");
}

}  // namespace
}  // namespace zelto::platform::test
