#pragma once
// A camera's web page read as HTML: the <object> elements that embed
// controls (with their <param>s), the <script> blocks in document order, the
// body's onload handler and the ids of the other elements. Parsing is
// libgumbo's (the HTML5 algorithm, so any bytes give a tree); this file only
// walks the tree. Running the page is PageHost's job (host/page_host.h).
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/control_box.h"

namespace velo::host {

// Bounds on what a page may ask for: far above a camera's own pages, low
// enough that a hostile one cannot make the host hold much. Beyond them the
// reader refuses the page (or the script file) with an error.
inline constexpr size_t kMaxHtmlPageBytes = 4u << 20;
inline constexpr size_t kMaxHtmlObjects = 64;
inline constexpr size_t kMaxHtmlParams = 256;  // per object
inline constexpr size_t kMaxHtmlScripts = 256;
inline constexpr size_t kMaxHtmlElementIds = 4096;

struct HtmlParam {
  std::string name;
  std::string value;
};

struct HtmlObject {
  int line = 0;  // where the tag starts, from 1
  std::string id;
  std::string classId;  // the attribute as written ("clsid:{...}")
  std::string type;
  std::string data;
  std::string width;  // as written: "320", "320px", "50%", or empty
  std::string height;
  std::vector<HtmlParam> params;  // its own, in document order
};

struct HtmlScript {
  int line = 0;        // where the tag starts
  int sourceLine = 0;  // where its inline text starts
  std::string text;    // inline source (empty when src is given)
  std::string src;     // the src attribute as written, empty when inline
};

struct HtmlHandler {
  int line = 0;
  std::string text;
};

struct HtmlPage {
  std::vector<HtmlObject> objects;
  std::vector<HtmlScript> scripts;  // JavaScript only, in document order
  std::optional<HtmlHandler> bodyOnload;
  // Ids of every element but the objects: a page's script may look them up.
  std::vector<std::string> elementIds;
  // What the page holds that the host does not run (a VBScript block, an
  // event script), a sentence each, for the user to know.
  std::vector<std::string> notRun;
};

// Reads the page; nullopt with `error` set when it is beyond the bounds above.
std::optional<HtmlPage> ReadHtmlPage(std::string_view html, std::string* error);

// Whether `text` (a file's first bytes) is an HTML page rather than a script:
// it starts, after white space and a byte-order mark, with '<'.
bool LooksLikeHtml(std::string_view text);

// The class identifier an object's classid names ("clsid:{GUID}" or
// "clsid:GUID", the scheme in any case), or nullopt when it names none.
std::optional<std::string> ClassIdOf(const HtmlObject& object);

// A src that is a file path, not a URL: no scheme ("http:", "file:", ...)
// and not a network path ("//host/..."). Such a script is refused.
bool IsFileReference(std::string_view src);

// Where each control goes in a client area of `width` x `height`: top to
// bottom in document order, each at the left edge with its own width and
// height (pixels, or a percentage of the client area; 320 x 240 when not
// given). A page with one control that states no size gets nothing for it:
// it fills the window and follows its size.
std::vector<std::optional<BoxRequest>> LayOutObjects(const std::vector<HtmlObject>& objects, int width, int height);

}  // namespace velo::host
