#include "host/html_page.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <utility>

namespace velo::host {

namespace {

// The size a control gets when its tag states none.
constexpr int kDefaultControlWidth = 320;
constexpr int kDefaultControlHeight = 240;

// Tags nest as deep as the page's tags go and libgumbo releases its tree by
// recursion: a page of nothing but opening tags would use the stack in
// proportion. A bound on the tags bounds the depth.
constexpr size_t kMaxHtmlTags = 20000;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string_view Trim(std::string_view text) {
  const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string Attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute != nullptr && attribute->value != nullptr ? attribute->value : "";
}

bool HasAttribute(const GumboElement& element, const char* name) {
  return gumbo_get_attribute(&element.attributes, name) != nullptr;
}

int Line(const GumboElement& element) { return static_cast<int>(element.start_pos.line); }

// Whether a <script> is JavaScript: no type (or an empty one) and no
// language, or one of the names browsers run as JavaScript.
bool IsJavaScript(const GumboElement& element) {
  const std::string type(Trim(Attribute(element, "type")));
  const std::string language(Trim(Attribute(element, "language")));
  if (!type.empty()) {
    return EqualsNoCase(type, "text/javascript") || EqualsNoCase(type, "application/javascript") ||
           EqualsNoCase(type, "text/ecmascript") || EqualsNoCase(type, "application/ecmascript") ||
           EqualsNoCase(type, "text/jscript");
  }
  return language.empty() || StartsWithNoCase(language, "javascript") || EqualsNoCase(language, "jscript") ||
         EqualsNoCase(language, "ecmascript");
}

// The text of a <script>: its text children joined (the parser gives a
// script's content as text, whatever it holds).
std::pair<std::string, int> ScriptText(const GumboElement& element) {
  std::string text;
  int line = Line(element);
  bool first = true;
  for (unsigned i = 0; i < element.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
    if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE && child->type != GUMBO_NODE_CDATA) {
      continue;
    }
    if (first) line = static_cast<int>(child->v.text.start_pos.line);
    first = false;
    text += child->v.text.text;
  }
  return {std::move(text), line};
}

// Walks the tree in document order without recursion (the tree may be as
// deep as the page's tags nest) and collects what the host runs.
class PageCollector {
 public:
  explicit PageCollector(HtmlPage& page) : page_(page) {}

  bool Collect(const GumboNode* root, std::string* error) {
    // Each entry: a node, and the object whose <param>s it may hold (the
    // innermost enclosing <object>), as an index into page_.objects.
    std::vector<std::pair<const GumboNode*, std::optional<size_t>>> pending = {{root, std::nullopt}};
    while (!pending.empty()) {
      auto [node, object] = pending.back();
      pending.pop_back();
      if (node->type != GUMBO_NODE_ELEMENT) continue;
      const GumboElement& element = node->v.element;
      if (!Visit(element, &object, error)) return false;
      // Children pushed last first, so that they come off in document order.
      for (unsigned i = element.children.length; i > 0; --i) {
        pending.emplace_back(static_cast<const GumboNode*>(element.children.data[i - 1]), object);
      }
    }
    return true;
  }

 private:
  bool Visit(const GumboElement& element, std::optional<size_t>* object, std::string* error) {
    switch (element.tag) {
      case GUMBO_TAG_OBJECT: return AddObject(element, object, error);
      case GUMBO_TAG_PARAM: return AddParam(element, *object, error);
      case GUMBO_TAG_SCRIPT: return AddScript(element, error);
      case GUMBO_TAG_BODY:
        if (HasAttribute(element, "onload") && !page_.bodyOnload) {
          page_.bodyOnload = HtmlHandler{Line(element), Attribute(element, "onload")};
        }
        break;
      default: break;
    }
    return AddElementId(element, error);
  }

  bool AddObject(const GumboElement& element, std::optional<size_t>* object, std::string* error) {
    if (page_.objects.size() >= kMaxHtmlObjects) {
      *error = "the page has more than " + std::to_string(kMaxHtmlObjects) + " <object> elements";
      return false;
    }
    HtmlObject added;
    added.line = Line(element);
    added.id = Attribute(element, "id");
    added.classId = Attribute(element, "classid");
    added.type = Attribute(element, "type");
    added.data = Attribute(element, "data");
    added.width = Attribute(element, "width");
    added.height = Attribute(element, "height");
    *object = page_.objects.size();
    page_.objects.push_back(std::move(added));
    return true;
  }

  bool AddParam(const GumboElement& element, std::optional<size_t> object, std::string* error) {
    // A <param> outside any <object> belongs to nothing; browsers drop it too.
    if (!object) return true;
    HtmlObject& owner = page_.objects[*object];
    if (owner.params.size() >= kMaxHtmlParams) {
      *error = "the <object> at line " + std::to_string(owner.line) + " has more than " +
               std::to_string(kMaxHtmlParams) + " <param> elements";
      return false;
    }
    // One without a name names no property; it is dropped as browsers do.
    const std::string name(Trim(Attribute(element, "name")));
    if (!name.empty()) owner.params.push_back({name, Attribute(element, "value")});
    return true;
  }

  bool AddScript(const GumboElement& element, std::string* error) {
    const int line = Line(element);
    if (!IsJavaScript(element)) {
      const std::string type = HasAttribute(element, "type") ? Attribute(element, "type") : Attribute(element, "language");
      page_.notRun.push_back("line " + std::to_string(line) + ": a <script> in \"" + type +
                             "\" is not JavaScript; it is not run");
      return true;
    }
    if (HasAttribute(element, "for") || HasAttribute(element, "event")) {
      page_.notRun.push_back("line " + std::to_string(line) + ": a <script for=... event=...> handler is not run");
      return true;
    }
    if (page_.scripts.size() >= kMaxHtmlScripts) {
      *error = "the page has more than " + std::to_string(kMaxHtmlScripts) + " <script> elements";
      return false;
    }
    HtmlScript script;
    script.line = line;
    if (HasAttribute(element, "src")) {
      script.src = std::string(Trim(Attribute(element, "src")));
      script.sourceLine = line;
      if (script.src.empty()) {
        *error = "line " + std::to_string(line) + ": a <script> with an empty src";
        return false;
      }
    } else {
      std::tie(script.text, script.sourceLine) = ScriptText(element);
    }
    page_.scripts.push_back(std::move(script));
    return true;
  }

  bool AddElementId(const GumboElement& element, std::string* error) {
    if (element.tag == GUMBO_TAG_OBJECT) return true;  // the controls answer for their own ids
    std::string id = Attribute(element, "id");
    if (id.empty()) return true;
    if (page_.elementIds.size() >= kMaxHtmlElementIds) {
      *error = "the page has more than " + std::to_string(kMaxHtmlElementIds) + " elements with an id";
      return false;
    }
    page_.elementIds.push_back(std::move(id));
    return true;
  }

  HtmlPage& page_;
};

struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// A length attribute: "320", "320px" (pixels), "50%" (of `whole`); nullopt
// for anything else (em, auto, garbage), which gets the default.
std::optional<double> Length(std::string_view text, int whole) {
  text = Trim(text);
  bool percent = false;
  if (!text.empty() && text.back() == '%') {
    percent = true;
    text.remove_suffix(1);
  } else if (text.size() > 2 && EqualsNoCase(text.substr(text.size() - 2), "px")) {
    text.remove_suffix(2);
  }
  if (text.empty() || text.size() > 9) return std::nullopt;
  double value = 0;
  bool point = false;
  double scale = 1;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (point) {
        scale /= 10;
        value += (c - '0') * scale;
      } else {
        value = value * 10 + (c - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  return percent ? std::floor(value * whole / 100.0) : std::floor(value);
}

}  // namespace

std::optional<HtmlPage> ReadHtmlPage(std::string_view html, std::string* error) {
  if (html.size() > kMaxHtmlPageBytes) {
    *error = "the page is larger than " + std::to_string(kMaxHtmlPageBytes >> 20) + " MiB";
    return std::nullopt;
  }
  if (static_cast<size_t>(std::count(html.begin(), html.end(), '<')) > kMaxHtmlTags) {
    *error = "the page has more than " + std::to_string(kMaxHtmlTags) + " tags";
    return std::nullopt;
  }
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;  // the errors are not read; do not keep them
  const std::unique_ptr<GumboOutput, OutputDeleter> output(gumbo_parse_with_options(&options, html.data(), html.size()));
  if (!output) {
    *error = "the HTML parser gave no document";
    return std::nullopt;
  }
  HtmlPage page;
  PageCollector collector(page);
  if (!collector.Collect(output->root, error)) return std::nullopt;
  return page;
}

bool LooksLikeHtml(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  text = Trim(text);
  return !text.empty() && text.front() == '<';
}

std::optional<std::string> ClassIdOf(const HtmlObject& object) {
  const std::string_view classId = Trim(object.classId);
  if (!StartsWithNoCase(classId, "clsid:")) return std::nullopt;
  const std::string_view guid = Trim(classId.substr(6));
  if (guid.empty()) return std::nullopt;
  return std::string(guid);
}

bool IsFileReference(std::string_view src) {
  src = Trim(src);
  if (src.empty() || src.substr(0, 2) == "//" || src.substr(0, 2) == "\\\\") return false;
  // A scheme: letters, digits, '+', '-', '.' after a letter, then ':'. A
  // single letter before ':' would be a Windows drive, also not a page's file.
  for (size_t i = 0; i < src.size(); ++i) {
    const char c = src[i];
    if (c == ':') return false;
    if (c == '/' || c == '\\' || c == '?' || c == '#') break;
  }
  return true;
}

std::vector<std::optional<BoxRequest>> LayOutObjects(const std::vector<HtmlObject>& objects, int width, int height) {
  std::vector<std::optional<BoxRequest>> boxes;
  if (objects.size() == 1 && Trim(objects[0].width).empty() && Trim(objects[0].height).empty()) {
    boxes.emplace_back();
    return boxes;
  }
  double top = 0;
  for (const HtmlObject& object : objects) {
    BoxRequest box;
    box.x = 0;
    box.y = top;
    box.width = Length(object.width, width).value_or(kDefaultControlWidth);
    box.height = Length(object.height, height).value_or(kDefaultControlHeight);
    top += box.height;
    boxes.emplace_back(box);
  }
  return boxes;
}

}  // namespace velo::host
