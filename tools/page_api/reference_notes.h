#pragma once
// The prose of the page API reference (tools/page_api/notes.txt): what the
// control's tables cannot say about a member, key or host function (its
// arguments' meaning and units, its answers, whether it acts at once or
// later), and the reference's running text. Pure: text in, entries out.
//
// The file is a header (ignored) and then entries, each starting with a line
//
//   @KIND NAME
//
// at the start of a line (KIND: text, method, property, key, outcome, global,
// host, example). An entry's first lines are its fields, "name: value", a
// value continued on lines indented by two spaces; a blank line ends them,
// and what follows up to the next entry is the entry's body (Markdown).
// An entry of kind text has only a body.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velo::tools {

struct NoteEntry {
  std::string kind;
  std::string name;  // for global and host: the call as written, "sleep(ms)"
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;  // without leading or trailing blank lines
  int line = 0;      // of the entry's first line, for messages

  // The field's value; nullptr when the entry has none.
  const std::string* Field(std::string_view field) const;
  // For global and host entries: the name before "(" ("sleep").
  std::string CallName() const;
};

// The entries in file order; nullopt with `error` ("notes.txt:LINE: ...")
// for a line that breaks the format.
std::optional<std::vector<NoteEntry>> ParseReferenceNotes(std::string_view text, std::string* error);

}  // namespace velo::tools
