#include "host/page_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velo::host {
namespace {

// What a page sees of the control's strings: text stays text, and bytes that
// are not UTF-8 (a camera's binary reply) arrive one character per byte
// instead of as something the engine would take for a symbol.
TEST(PageTextTest, KeepsUtf8AndWidensEverythingElse) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string page;
  };
  const Case cases[] = {
      {"ascii", "OK 200", "OK 200"},
      {"empty", "", ""},
      {"utf-8 text", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"leading 0xFF (a JPEG)", std::string("\xFF\xD8\xFF", 3), "\xC3\xBF\xC3\x98\xC3\xBF"},
      {"lone continuation byte", "\x80" "a", "\xC2\x80" "a"},
      {"truncated sequence", "a\xE2\x82", "a\xC3\xA2\xC2\x82"},
      {"overlong form", "\xC0\x80", "\xC3\x80\xC2\x80"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PageText(c.bytes), c.page);
  }
  EXPECT_EQ(Latin1ToUtf8("caf\xC3\xA9"), "caf\xC3\x83\xC2\xA9");  // data stays bytes, even UTF-8
}

}  // namespace
}  // namespace velo::host
