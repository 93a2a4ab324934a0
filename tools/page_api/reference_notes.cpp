/*
 * Parses the notes text into entries. A line starting with '@' opens an entry with a kind and a
 * name; "name: value" field lines follow until a blank line, and the rest, up to the next '@'
 * line, is the body. A text entry has no fields and starts directly in its body. The first
 * malformed line stops the parse with an error that carries its line number.
 */
#include "tools/page_api/reference_notes.h"

#include <algorithm>
#include <array>

namespace velo::tools {

namespace {

constexpr std::array<std::string_view, 8> kKinds = {"text", "method", "property", "key",
                                                     "outcome", "global", "host", "example"};

bool Blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string Trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// "name: value" with a field name of lower-case letters, digits and '-'.
bool SplitField(std::string_view line, std::string* name, std::string* value) {
  // The separator is a colon followed by a space; a line starting with ':' has no field name and
  // is refused.
  const size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view candidate = line.substr(0, colon);
  // The accepted characters are letters of either case, digits, '-' and '_'.
  const bool plain = std::all_of(candidate.begin(), candidate.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || (c >= 'A' && c <= 'Z');
  });
  if (!plain) return false;
  *name = std::string(candidate);
  *value = Trimmed(line.substr(colon + 2));
  return true;
}

}  // namespace

const std::string* NoteEntry::Field(std::string_view field) const {
  for (const auto& [key, value] : fields) {
    if (key == field) return &value;
  }
  return nullptr;
}

// The name up to its first '(', or all of it when there is none: "Play(url)" gives "Play".
std::string NoteEntry::CallName() const { return name.substr(0, name.find('(')); }

std::optional<std::vector<NoteEntry>> ParseReferenceNotes(std::string_view text, std::string* error) {
  std::vector<NoteEntry> entries;
  enum class Part { kHeader, kFields, kBody } part = Part::kHeader;
  int lineNumber = 0;
  const auto fail = [&](const std::string& why) {
    *error = "notes.txt:" + std::to_string(lineNumber) + ": " + why;
    return std::nullopt;
  };
  const auto finish = [&] {
    // Trims trailing newlines and spaces from the body of the entry just ended, before the next
    // entry opens or the text ends.
    if (entries.empty()) return;
    std::string& body = entries.back().body;
    while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) body.pop_back();
  };
  size_t at = 0;
  while (at < text.size()) {
    // A last line with no '\n' runs to the end of the text; at then passes text.size() and the
    // loop stops.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNumber;
    // CR LF files read the same as LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (!line.empty() && line.front() == '@') {
      finish();
      const size_t space = line.find(' ');
      NoteEntry entry;
      // A bare "@" yields an empty kind, which the kind check below refuses.
      entry.kind = std::string(line.substr(1, space == std::string_view::npos ? line.npos : space - 1));
      entry.name = space == std::string_view::npos ? std::string() : Trimmed(line.substr(space + 1));
      entry.line = lineNumber;
      if (std::find(kKinds.begin(), kKinds.end(), entry.kind) == kKinds.end()) {
        return fail("unknown entry kind @" + entry.kind);
      }
      if (entry.name.empty()) return fail("@" + entry.kind + " needs a name");
      entries.push_back(std::move(entry));
      part = entries.back().kind == "text" ? Part::kBody : Part::kFields;
      continue;
    }
    // Lines before the first '@' line are ignored.
    if (part == Part::kHeader) continue;
    NoteEntry& entry = entries.back();
    if (part == Part::kFields) {
      if (Blank(line)) {
        part = Part::kBody;
        continue;
      }
      // A line indented by two spaces continues the last field's value, joined with one space;
      // before any field exists, it is read as a field instead.
      if (line.size() > 2 && line.substr(0, 2) == "  " && !entry.fields.empty()) {
        entry.fields.back().second += " " + Trimmed(line);
        continue;
      }
      std::string name;
      std::string value;
      if (!SplitField(line, &name, &value)) return fail("expected a field \"name: value\" or a blank line");
      // A repeated field name stops the parse; only the first value would ever be found by Field.
      if (entry.Field(name) != nullptr) return fail("the field " + name + " is given twice");
      entry.fields.emplace_back(std::move(name), std::move(value));
      continue;
    }
    // The body: leading blank lines are dropped.
    if (entry.body.empty() && Blank(line)) continue;
    // Blank lines inside the body are kept; only those at its end are trimmed by finish.
    entry.body += std::string(line) + "\n";
  }
  finish();
  return entries;
}

}  // namespace velo::tools
