/*
 * Tests the page reader and its helpers directly, without starting velo-host. ReadHtmlPage turns
 * HTML text into an HtmlPage: objects with their params, other element ids, scripts, body onload
 * and notes on scripts it will not run. Past its bounds it refuses and gives an error.
 * LooksLikeHtml and IsFileReference decide how content and src= values are taken, LayOutObjects
 * places controls in a window, and TimerQueue runs page timers on a clock the test passes in.
 */
#include "host/html_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/timer_queue.h"

namespace velo::host {
namespace {

// On a refusal, records a failure with the reader's error but still returns an empty page, so the
// callers' own ASSERTs stop the case.
HtmlPage Read(const std::string& html) {
  std::string error;
  const auto page = ReadHtmlPage(html, &error);
  EXPECT_TRUE(page) << error;
  return page.value_or(HtmlPage{});
}

// Joins params in order as name=value with ';' between them: Protocol=12 and Multicast=0 give
// "Protocol=12;Multicast=0". An object without params gives an empty string.
std::string Params(const HtmlObject& object) {
  std::string text;
  for (const HtmlParam& p : object.params) text += (text.empty() ? "" : ";") + p.name + "=" + p.value;
  return text;
}

// What a page's <object> tags give: the class as written (and the GUID of a
// clsid: classid), id, size and the object's own <param>s, whatever shape
// the HTML around them has.
TEST(HtmlPageTest, ReadsObjectsWithTheirParams) {
  struct Case {
    const char* name;
    std::string html;
    std::string id;
    std::optional<std::string> classId;  // what ClassIdOf answers
    std::string type;
    std::string params;
  };
  const Case cases[] = {
      {"braced clsid, params in order",
       "<object id=cam classid=\"clsid:{6E06AB2B-1111-2222-3333-444455556666}\" width=640 height=480>"
       "<param name=Protocol value=12><param name=\"Multicast\" value=\"0\"></object>",
       "cam", "{6E06AB2B-1111-2222-3333-444455556666}", "", "Protocol=12;Multicast=0"},
      {"bare GUID, scheme in capitals, spaces", "<OBJECT ID='c2' CLASSID=' CLSID: 6E06AB2B-1111-2222-3333-444455556666 '>",
       "c2", "6E06AB2B-1111-2222-3333-444455556666", "", ""},
      {"no clsid: scheme", "<object id=x classid=\"6E06AB2B-1111-2222-3333-444455556666\"></object>", "x",
       std::nullopt, "", ""},
      {"empty clsid", "<object id=x classid=\"clsid:\"></object>", "x", std::nullopt, "", ""},
      {"ProgID as type", "<object id=t type=\"VELOACTIVEX.VeloActiveXCtrl.1\"></object>", "t", std::nullopt,
       "VELOACTIVEX.VeloActiveXCtrl.1", ""},
      {"no id", "<object classid=\"clsid:{1}\"><param name=a value=b></object>", "", "{1}", "", "a=b"},
      {"entities decoded, nameless param dropped",
       "<object id=e><param name=URL value=\"rtsp://h/a?x=1&amp;y=2\"><param value=lost></object>", "e",
       std::nullopt, "", "URL=rtsp://h/a?x=1&y=2"},
      {"unclosed object and params", "<body><object id=u classid=clsid:{2}><param name=a value=1><param name=b value=2>",
       "u", "{2}", "", "a=1;b=2"},
      {"object in the head, inside a table", "<head><object id=h></object></head><table><tr><td>"
       "<object id=h2><param name=p value=v></object></td></tr></table>", "h", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HtmlPage page = Read(c.html);
    ASSERT_FALSE(page.objects.empty());
    const HtmlObject& object = page.objects[0];
    EXPECT_EQ(object.id, c.id);
    EXPECT_EQ(ClassIdOf(object), c.classId);
    EXPECT_EQ(object.type, c.type);
    EXPECT_EQ(Params(object), c.params);
    EXPECT_EQ(object.line, 1);
  }
}

// A <param> belongs to the innermost <object> around it; one outside any is
// nobody's, and the ids of other elements are kept for getElementById.
TEST(HtmlPageTest, ParamsGoToTheirOwnObjectAndOtherIdsAreKept) {
  const HtmlPage page = Read(
      "<!DOCTYPE html>\n<html><body>\n<param name=stray value=1>\n"
      "<object id=outer classid=clsid:{A}>\n<param name=a value=1>\n"
      "  <object id=inner type=application/x-other><param name=b value=2></object>\n"
      "<param name=c value=3></object>\n<div id=status></div><span id=\"clock\">x</span>\n"
      "<object id=second data=VELO.Ctrl width=50% height=100px></object></body></html>");
  ASSERT_EQ(page.objects.size(), 3u);
  EXPECT_EQ(page.objects[0].id, "outer");
  EXPECT_EQ(Params(page.objects[0]), "a=1;c=3");
  EXPECT_EQ(page.objects[0].line, 4);
  EXPECT_EQ(page.objects[1].id, "inner");
  EXPECT_EQ(Params(page.objects[1]), "b=2");
  EXPECT_EQ(page.objects[2].data, "VELO.Ctrl");
  EXPECT_EQ(page.objects[2].width, "50%");
  EXPECT_EQ(page.elementIds, (std::vector<std::string>{"status", "clock"}));
}

// Scripts in document order wherever they stand, inline with the line their
// text starts on (so errors point into the page), src= as written; only
// JavaScript runs, and what is not run is said.
TEST(HtmlPageTest, ScriptsInDocumentOrder) {
  const HtmlPage page = Read(
      "<html><head>\n<script src=\"lib/util.js\"></script>\n"
      "<script type=\"text/javascript\">\nvar a = 1 < 2 && '</b>';\n</script>\n"
      "<script type=\"text/vbscript\">MsgBox 1</script>\n"
      "<script for=cam event=\"OnClick()\">x()</script>\n"
      "<script type=text/template><b>not code</b></script>\n"
      "</head><body onload=\"start(1)\">\n<script language=JavaScript1.2>var b;</script>\n"
      "<script src=\" ../shared/x.js?v=3 \"></script>\n</body></html>");
  ASSERT_EQ(page.scripts.size(), 4u);
  EXPECT_EQ(page.scripts[0].src, "lib/util.js");
  EXPECT_EQ(page.scripts[0].line, 2);
  EXPECT_EQ(page.scripts[1].src, "");
  EXPECT_EQ(page.scripts[1].text, "\nvar a = 1 < 2 && '</b>';\n");
  EXPECT_EQ(page.scripts[1].sourceLine, 3);
  EXPECT_EQ(page.scripts[2].text, "var b;");
  EXPECT_EQ(page.scripts[2].sourceLine, 10);
  EXPECT_EQ(page.scripts[3].src, "../shared/x.js?v=3");
  ASSERT_TRUE(page.bodyOnload);
  EXPECT_EQ(page.bodyOnload->text, "start(1)");
  EXPECT_EQ(page.bodyOnload->line, 9);
  ASSERT_EQ(page.notRun.size(), 3u);
  EXPECT_NE(page.notRun[0].find("text/vbscript"), std::string::npos) << page.notRun[0];
  EXPECT_NE(page.notRun[1].find("for="), std::string::npos) << page.notRun[1];
}

// Whatever the bytes, the reader answers: a page (the HTML5 algorithm
// repairs anything) or, beyond its bounds, a refusal that says why.
TEST(HtmlPageTest, MalformedAndOversizedPages) {
  struct Case {
    const char* name;
    std::string html;
    bool read;
    size_t objects;
  };
  // The NUL case passes length 27, so the string keeps its NUL and everything after it. The broken
  // tag yields nothing, which leaves only b. An open quote, comment or script swallows the rest of
  // the page. 15000 nested divs still read with one object, but 25000 tags are refused.
  const Case cases[] = {
      {"empty", "", true, 0},
      {"text only", "just text, no tags", true, 0},
      {"NUL bytes and a broken tag", std::string("<obj\0ect id=a><object id=b>", 27), true, 1},
      {"tag cut off by the end", "<object id=a><object id=b", true, 1},
      {"unterminated attribute", "<object id=\"a classid=clsid:{1}><param name=x value=1>", true, 0},
      {"unterminated comment hides the object", "<!-- <object id=a></object>", true, 0},
      {"unterminated script swallows the rest", "<script>var a;<object id=a></object>", true, 0},
      {"too many objects", [] {
         std::string s;
         // i runs up to kMaxHtmlObjects inclusive, which gives one object more than the bound.
         for (size_t i = 0; i <= kMaxHtmlObjects; ++i) s += "<object></object>";
         return s;
       }(), false, 0},
      {"too many params", [] {
         std::string s = "<object>";
         // Likewise, one param more than kMaxHtmlParams.
         for (size_t i = 0; i <= kMaxHtmlParams; ++i) s += "<param name=p value=v>";
         return s;
       }(), false, 0},
      {"deep nesting", [] {
         std::string s;
         for (int i = 0; i < 15000; ++i) s += "<div>";
         return s + "<object>";
       }(), true, 1},
      {"too many tags", [] {
         std::string s;
         for (int i = 0; i < 25000; ++i) s += "<div>";
         return s;
       }(), false, 0},
      {"too large", std::string(kMaxHtmlPageBytes + 1, ' '), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto page = ReadHtmlPage(c.html, &error);
    // A refusal must say why; for a page that is read, only the object count is compared.
    EXPECT_EQ(page.has_value(), c.read) << error;
    if (page) {
      EXPECT_EQ(page->objects.size(), c.objects);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

// Content opening with '<' after a UTF-8 byte order mark and spaces is HTML. A script with '<'
// further on is not, and neither is the empty string. A relative src is a file beside the page,
// ../ included, and a colon in the query does not make it an address. Schemes in any case, //host,
// drive paths, backslash shares and the empty string are refused.
TEST(HtmlPageTest, HtmlIsToldFromScriptAndSrcFromAddresses) {
  EXPECT_TRUE(LooksLikeHtml("<!DOCTYPE html>"));
  EXPECT_TRUE(LooksLikeHtml("\xEF\xBB\xBF \n <html>"));
  EXPECT_FALSE(LooksLikeHtml("var a = 1 < 2;"));
  EXPECT_FALSE(LooksLikeHtml(""));

  const std::pair<const char*, bool> sources[] = {
      {"camera.js", true},          {"lib/x.js", true},      {"../shared/x.js", true},
      {"x.js?v=1:2", true},         {"http://cam/x.js", false}, {"HTTPS://cam/x.js", false},
      {"//cam/x.js", false},        {"file:///etc/x.js", false}, {"javascript:alert(1)", false},
      {"C:\\pages\\x.js", false},   {"\\\\server\\x.js", false}, {"", false},
  };
  for (const auto& [src, file] : sources) EXPECT_EQ(IsFileReference(src), file) << src;
}

// Controls stacked top to bottom in document order with their own sizes;
// a lone control without a size fills the window.
TEST(HtmlPageTest, LaysControlsOutTopToBottom) {
  const auto object = [](std::string width, std::string height) {
    HtmlObject o;
    o.width = std::move(width);
    o.height = std::move(height);
    return o;
  };
  // A lone object without a size gets no box, an empty optional.
  const auto lone = LayOutObjects({object("", "")}, 800, 600);
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_FALSE(lone[0]);

  // In an 800x600 window: 640 by 480px is placed at y 0; 50% by 25% becomes 400 by 150 at y 480;
  // no size, and auto by 1e3, each fall back to 320 by 240, at y 630 and 870; 12.7 by " 20 "
  // becomes 12 by 20 at y 1110. Boxes keep stacking past the window's height, and x stays 0.
  const auto boxes = LayOutObjects(
      {object("640", "480px"), object("50%", "25%"), object("", ""), object("auto", "1e3"), object("12.7", " 20 ")},
      800, 600);
  ASSERT_EQ(boxes.size(), 5u);
  const double expected[][4] = {
      {0, 0, 640, 480}, {0, 480, 400, 150}, {0, 630, 320, 240}, {0, 870, 320, 240}, {0, 1110, 12, 20}};
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(boxes[i]);
    EXPECT_EQ(boxes[i]->x, expected[i][0]);
    EXPECT_EQ(boxes[i]->y, expected[i][1]);
    EXPECT_EQ(boxes[i]->width, expected[i][2]);
    EXPECT_EQ(boxes[i]->height, expected[i][3]);
  }
}

// The page's timers on a clock the test turns: due in order, intervals
// repeat without catching up in a burst, cancels hold, delays are clamped,
// the clock may wrap, and the number of timers is bounded.
TEST(TimerQueueTest, RunsTimersByTheClockItIsGiven) {
  TimerQueue timers;
  // t0 is 256 ms before uint32 wraps, so t0 + 500 wraps to 244 and due times must be compared
  // across the wrap.
  const uint32_t t0 = 0xFFFFFF00u;  // wraps during the test
  const uint32_t once = timers.Add(t0, 100, false);
  const uint32_t every = timers.Add(t0, 40, true);
  const uint32_t cancelled = timers.Add(t0, 10, false);
  // A negative delay is clamped up to kMinTimerDelayMs, so NextDueIn answers that minimum and
  // nothing is due 3 ms in.
  const uint32_t zero = timers.Add(t0, -5, false);
  timers.Cancel(cancelled);
  timers.Cancel(9999);
  EXPECT_EQ(timers.NextDueIn(t0), kMinTimerDelayMs);
  EXPECT_FALSE(timers.TakeDue(t0 + 3));
  auto due = timers.TakeDue(t0 + kMinTimerDelayMs);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->id, zero);
  EXPECT_FALSE(due->repeating);

  // Far behind: each timer runs once, the interval then waits a full period.
  const uint32_t late = t0 + 500;
  std::vector<uint32_t> ran;
  while (auto d = timers.TakeDue(late)) ran.push_back(d->id);
  // At t0 + 500 the interval (due at t0 + 40) comes before once (due at t0 + 100) and runs a
  // single time. Its next run is 40 ms after late, not at the missed t0 + 80.
  EXPECT_EQ(ran, (std::vector<uint32_t>{every, once}));
  EXPECT_EQ(timers.NextDueIn(late), 40u);
  EXPECT_FALSE(timers.TakeDue(late + 39));
  due = timers.TakeDue(late + 40);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->id, every);
  EXPECT_TRUE(due->repeating);
  timers.Cancel(every);
  // Cancelling the interval empties the queue, and NextDueIn then has no answer.
  EXPECT_TRUE(timers.Empty());
  EXPECT_FALSE(timers.NextDueIn(late));

  // kMaxPageTimers timers with 1e12 ms delays are accepted. The next Add returns 0, which means
  // refused, and NextDueIn shows those delays clamped to kMaxTimerDelayMs.
  for (size_t i = 0; i < kMaxPageTimers; ++i) ASSERT_NE(timers.Add(0, 1e12, false), 0u);
  EXPECT_EQ(timers.Add(0, 10, false), 0u);
  EXPECT_EQ(timers.NextDueIn(0), kMaxTimerDelayMs);
}

}  // namespace
}  // namespace velo::host
