/*
 * Builds the Markdown page API reference section by section. Each entry of the facts is matched
 * against a note of the same kind and name, and a problem line is appended wherever the two
 * disagree. NoteIndex is the shared state: it indexes the notes by kind and name, records which
 * ones each section takes, and at the end reports every note no section took. Each Compose
 * function writes one kind of entry and checks, through Required and OnlyFields, that its note has
 * exactly the fields that entry needs. FirstDifference compares a composed reference with a
 * written one line by line.
 */
#include "tools/page_api/page_api_reference.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace velo::tools {

namespace {

// The notes of one kind by name, each taken at most once; what is left
// untaken at the end has nothing in the tables to describe.
class NoteIndex {
 public:
  // Holds pointers into notes, so that vector must outlive the index. Global and host notes are
  // keyed by CallName, so "@global Play(url)" is found under "Play". A duplicate keeps the first
  // note and reports the second.
  NoteIndex(const std::vector<NoteEntry>& notes, std::vector<std::string>* problems) : problems_(problems) {
    for (const NoteEntry& note : notes) {
      const std::string name = note.kind == "global" || note.kind == "host" ? note.CallName() : note.name;
      if (!byKind_[note.kind].emplace(name, &note).second) {
        problems_->push_back(Where(note) + "@" + note.kind + " " + name + " is given twice");
      }
      // Only these three kinds are emitted in file order through Ordered; the other kinds are
      // reached by name from the tables.
      if (note.kind == "global" || note.kind == "host" || note.kind == "example") ordered_[note.kind].push_back(&note);
    }
  }

  // The note for a table entry; a problem when there is none.
  const NoteEntry* Take(const std::string& kind, const std::string& name, const std::string& what) {
    const NoteEntry* note = Find(kind, name);
    // A null return tells the caller to skip the entry; the problem names the header line that
    // would supply the missing note.
    if (note == nullptr) problems_->push_back("no note for " + what + " (add @" + kind + " " + name + ")");
    return note;
  }
  // A running text, which may be left out.
  std::string Text(const std::string& name) {
    const NoteEntry* note = Find("text", name);
    // A running text is taken like any other note, so ReportUntaken stays silent about it; it is
    // followed by a blank line.
    return note != nullptr ? note->body + "\n\n" : std::string();
  }
  // The notes of a kind that the tables do not list, in file order.
  const std::vector<const NoteEntry*>& Ordered(const std::string& kind) {
    // Every note of the kind is marked taken as soon as the list is handed out, since the caller
    // writes them all.
    for (const NoteEntry* note : ordered_[kind]) taken_.insert(note);
    return ordered_[kind];
  }
  void ReportUntaken() {
    // Must run after every section has taken its notes; each note still untaken becomes one
    // problem, in kind order and then name order.
    for (const auto& [kind, names] : byKind_) {
      for (const auto& [name, note] : names) {
        if (taken_.count(note) == 0) {
          problems_->push_back(Where(*note) + "@" + kind + " " + name + " describes nothing the tables have");
        }
      }
    }
  }

  static std::string Where(const NoteEntry& note) { return "notes.txt:" + std::to_string(note.line) + ": "; }

 private:
  // Marks the note taken on every successful lookup, for Take and Text alike.
  const NoteEntry* Find(const std::string& kind, const std::string& name) {
    const auto names = byKind_.find(kind);
    if (names == byKind_.end()) return nullptr;
    const auto found = names->second.find(name);
    if (found == names->second.end()) return nullptr;
    taken_.insert(found->second);
    return found->second;
  }

  std::vector<std::string>* problems_;
  std::map<std::string, std::map<std::string, const NoteEntry*>> byKind_;
  std::map<std::string, std::vector<const NoteEntry*>> ordered_;
  std::set<const NoteEntry*> taken_;
};

// A field the entry must have; "" and a problem when it lacks it.
std::string Required(const NoteEntry& note, const std::string& field, std::vector<std::string>* problems) {
  // An empty value still counts as present; only a missing field is a problem.
  if (const std::string* value = note.Field(field)) return *value;
  problems->push_back(NoteIndex::Where(note) + "@" + note.kind + " " + note.name + " needs \"" + field + ": \"");
  return {};
}

// Fields outside `allowed` (besides the arguments' own) are mistakes.
void OnlyFields(const NoteEntry& note, const std::set<std::string>& allowed, std::vector<std::string>* problems) {
  for (const auto& [name, value] : note.fields) {
    if (allowed.count(name) == 0) {
      problems->push_back(NoteIndex::Where(note) + "@" + note.kind + " " + note.name + " has an unknown field " + name);
    }
  }
}

// A table cell: line breaks and bars would end the row.
std::string Cell(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == '|') {
      // A bar is escaped and a line break becomes a space so the text stays in one Markdown table
      // cell: "a|b\nc" becomes "a\|b c".
      out += "\\|";
    } else {
      out += c == '\n' ? ' ' : c;
    }
  }
  return out;
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream in(list);
  for (std::string name; std::getline(in, name, ',');) {
    // Each comma-separated name is stripped of spaces; "x, ,y" gives {"x", "y"}, since an
    // all-space piece is dropped.
    const size_t begin = name.find_first_not_of(' ');
    const size_t end = name.find_last_not_of(' ');
    if (begin != std::string::npos) names.push_back(name.substr(begin, end - begin + 1));
  }
  return names;
}

std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    // Lower-case letters, digits, '-' and '_' are kept, capitals are lowered, spaces become '-',
    // and everything else is dropped: "Attribute keys" gives "attribute-keys".
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      anchor += c;
    } else if (c >= 'A' && c <= 'Z') {
      anchor += static_cast<char>(c - 'A' + 'a');
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

const std::set<std::string> kWhen = {"at once", "later"};

void ComposeMethod(const MemberFacts& m, const NoteEntry& note, std::string& out, std::vector<std::string>* problems) {
  // A method without parameters needs no args field; otherwise the names come from the note's
  // comma-separated args.
  const std::vector<std::string> args = m.params.empty() ? std::vector<std::string>{}
                                                         : SplitNames(Required(note, "args", problems));
  std::set<std::string> allowed = {"args", "returns", "when"};
  // On a count mismatch the problem is recorded and the argument table is left out; the argument
  // names are not added to allowed, so their fields are also reported as unknown.
  if (args.size() != m.params.size()) {
    problems->push_back(NoteIndex::Where(note) + "@method " + m.name + " names " + std::to_string(args.size()) +
                        " arguments; the dispatch table declares " + std::to_string(m.params.size()));
  }
  std::string signature;
  // For args {"url", "user"} the signature reads "url, user".
  for (size_t i = 0; i < args.size(); ++i) signature += (i > 0 ? ", " : "") + args[i];
  const std::string when = Required(note, "when", problems);
  if (!when.empty() && kWhen.count(when) == 0) {
    problems->push_back(NoteIndex::Where(note) + "@method " + m.name + ": when is \"at once\" or \"later\"");
  }
  out += "### " + m.name + "\n\n";
  out += "`" + m.name + "(" + signature + ")` → " + (m.result.empty() ? "nothing" : m.result) + " · DISPID " +
         std::to_string(m.dispid) + " · acts " + when + "\n\n";
  if (!args.empty() && args.size() == m.params.size()) {
    out += "| Argument | Type | Meaning |\n|---|---|---|\n";
    for (size_t i = 0; i < args.size(); ++i) {
      // Each argument's name becomes an allowed field that holds its meaning, which is why
      // OnlyFields runs only after this loop.
      allowed.insert(args[i]);
      out += "| `" + args[i] + "` | " + m.params[i] + " | " + Cell(Required(note, args[i], problems)) + " |\n";
    }
    out += "\n";
  }
  if (m.result.empty()) {
    // A method that answers nothing must not carry a returns field; one that answers must carry
    // it.
    if (note.Field("returns") != nullptr) {
      problems->push_back(NoteIndex::Where(note) + "@method " + m.name + " answers nothing: no \"returns\"");
    }
    out += "**Answers** nothing (the script sees `undefined`).\n\n";
  } else {
    out += "**Answers** " + Required(note, "returns", problems) + "\n\n";
  }
  OnlyFields(note, allowed, problems);
  if (!note.body.empty()) out += note.body + "\n\n";
}

void ComposeProperty(const MemberFacts& m, const NoteEntry& note, std::string& out,
                     std::vector<std::string>* problems) {
  // A property note has no per-argument fields, so its allowed set is fixed.
  OnlyFields(note, {"read", "write", "when"}, problems);
  const std::string when = Required(note, "when", problems);
  if (!when.empty() && kWhen.count(when) == 0) {
    problems->push_back(NoteIndex::Where(note) + "@property " + m.name + ": when is \"at once\" or \"later\"");
  }
  out += "### " + m.name + "\n\n";
  // m.result holds the property's type word here, so the line reads like "a number to read and
  // write".
  out += "`" + m.name + "`, a " + m.result + " to read and write · DISPID " + std::to_string(m.dispid) + " · acts " +
         when + "\n\n";
  out += "**Read** " + Required(note, "read", problems) + "\n\n";
  out += "**Write** " + Required(note, "write", problems) + "\n\n";
  if (!note.body.empty()) out += note.body + "\n\n";
}

void ComposeKeys(const ReferenceFacts& facts, const std::string& method, NoteIndex& index, std::string& out,
                 std::vector<std::string>* problems) {
  out += "### Keys of " + method + "\n\n";
  out += index.Text(method);
  // GetAttrStr keys get a two-column table; SetAttrStr keys add an Answers column from the table's
  // answer value; SetAttrInt keys get neither.
  const bool read = method == "GetAttrStr";
  const bool answers = method == "SetAttrStr";
  if (read) {
    out += "| Key | Answer |\n|---|---|\n";
  } else {
    out += answers ? "| Key | Value | Default | Answers | Effect |\n|---|---|---|---|---|\n"
                   : "| Key | Value | Default | Effect |\n|---|---|---|---|\n";
  }
  for (const KeyFacts& key : facts.keys) {
    if (key.method != method) continue;
    // A key note is looked up by the key alone, so the same key under two methods shares one note.
    const NoteEntry* note = index.Take("key", key.key, method + " key " + key.key);
    if (note == nullptr) continue;
    if (!note->body.empty()) {
      problems->push_back(NoteIndex::Where(*note) + "@key " + key.key + ": a key's note is fields only");
    }
    if (read) {
      OnlyFields(*note, {"answer"}, problems);
      std::string answer = Required(*note, "answer", problems);
      // beforeWindow is appended to the note's answer rather than given its own column.
      if (key.beforeWindow) answer += " Answered before the control's window exists too.";
      out += "| `" + key.key + "` | " + Cell(answer) + " |\n";
      continue;
    }
    OnlyFields(*note, {"value", "default", "effect"}, problems);
    out += "| `" + key.key + "` | " + Cell(Required(*note, "value", problems)) + " | " +
           Cell(Required(*note, "default", problems)) + " | ";
    if (answers) out += std::to_string(key.answer) + " | ";
    out += Cell(Required(*note, "effect", problems)) + " |\n";
  }
  out += "\n";
}

void ComposeTypes(const ReferenceFacts& facts, std::string& out) {
  out += "| Type | Video | Stream | Path when the address has none | Audio | Talk-back |\n|---|---|---|---|---|---|\n";
  for (const TypeFacts& t : facts.types) {
    // An unplayable type shows only its audio flag; video, stream and path stay blank, and
    // talk-back always reads no.
    if (!t.playable) {
      out += "| " + std::to_string(t.type) + " | not playable: `Play` answers -1 | | | " + (t.audio ? "yes" : "no") +
             " | no |\n";
      continue;
    }
    out += "| " + std::to_string(t.type) + " | " + t.video + " | " + t.stream + " | `" + t.path + "` | " +
           (t.audio ? "yes" : "no") + " | " + (t.talk ? "yes" : "no") + " |\n";
  }
  out += "\n";
}

void ComposeCalls(const std::string& kind, const std::string& prefix, NoteIndex& index, std::string& out,
                  std::vector<std::string>* problems) {
  // Global and host notes come in file order, since no table lists them; the prefix puts "host."
  // before host call names.
  for (const NoteEntry* note : index.Ordered(kind)) {
    OnlyFields(*note, {"returns"}, problems);
    out += "### " + prefix + note->name + "\n\n";
    if (const std::string* returns = note->Field("returns")) out += "**Answers** " + *returns + "\n\n";
    if (!note->body.empty()) out += note->body + "\n\n";
  }
}

}  // namespace

std::string ComposeReference(const ReferenceFacts& facts, const std::vector<NoteEntry>& notes,
                             std::vector<std::string>* problems) {
  NoteIndex index(notes, problems);
  std::string out;
  out +=
      "<!-- Generated by tools/page_api from the control's dispatch and attribute-key tables, the connection\n"
      "     types, the link outcomes and tools/page_api/notes.txt. Edit those and run\n"
      "     `cmake --build build --target page-api-doc`; a test fails while this file and the tables disagree. -->\n\n";
  out += "# The page API\n\n";
  out += index.Text("intro");

  const char* sections[] = {"Methods", "Properties", "Attribute keys", "Connection types", "Link outcomes",
                            "Host functions", "Examples"};
  out += "Contents:";
  for (const char* section : sections) {
    // Produces " [Methods](#methods) · [Properties](#properties) …", with a separator before every
    // section after the first.
    out += std::string(section == sections[0] ? " [" : " · [") + section + "](#" + Anchor(section) + ")";
  }
  out += "\n\n";
  out += index.Text("calling");

  out += "## Methods\n\n" + index.Text("methods");
  out += "| DISPID | Method | Answers | Acts |\n|---|---|---|---|\n";
  // Keeps the note taken for each method so the second pass below does not call Take again, which
  // would report a missing note twice.
  std::map<std::string, const NoteEntry*> methodNotes;
  for (const MemberFacts& m : facts.members) {
    if (m.property) continue;
    const NoteEntry* note = index.Take("method", m.name, "the method " + m.name);
    methodNotes[m.name] = note;
    // The Acts column copies when as written; its value is checked later in ComposeMethod.
    const std::string* when = note != nullptr ? note->Field("when") : nullptr;
    out += "| " + std::to_string(m.dispid) + " | [" + m.name + "](#" + Anchor(m.name) + ") | " +
           (m.result.empty() ? "nothing" : m.result) + " | " + (when != nullptr ? *when : "") + " |\n";
  }
  out += "\n";
  for (const MemberFacts& m : facts.members) {
    // Methods without a note were already reported in the summary loop and get no section.
    if (!m.property && methodNotes[m.name] != nullptr) ComposeMethod(m, *methodNotes[m.name], out, problems);
  }

  out += "## Properties\n\n" + index.Text("properties");
  for (const MemberFacts& m : facts.members) {
    if (!m.property) continue;
    if (const NoteEntry* note = index.Take("property", m.name, "the property " + m.name)) {
      ComposeProperty(m, *note, out, problems);
    }
  }

  out += "## Attribute keys\n\n" + index.Text("keys");
  // The three key tables come in this order, each listing only the keys of its own method.
  for (const char* method : {"SetAttrStr", "SetAttrInt", "GetAttrStr"}) ComposeKeys(facts, method, index, out, problems);

  out += "## Connection types\n\n" + index.Text("types");
  ComposeTypes(facts, out);

  out += "## Link outcomes\n\n" + index.Text("outcomes");
  out += "| `LINK_OUTCOME` | Meaning |\n|---|---|\n";
  for (const std::string& outcome : facts.outcomes) {
    if (const NoteEntry* note = index.Take("outcome", outcome, "the outcome " + outcome)) {
      OnlyFields(*note, {"meaning"}, problems);
      out += "| `" + outcome + "` | " + Cell(Required(*note, "meaning", problems)) + " |\n";
    }
  }
  out += "\n";

  out += "## Host functions\n\n" + index.Text("globals");
  ComposeCalls("global", "", index, out, problems);
  ComposeCalls("host", "host.", index, out, problems);

  out += "## Examples\n\n" + index.Text("examples");
  for (const NoteEntry* note : index.Ordered("example")) {
    OnlyFields(*note, {}, problems);
    // Without a reader, every example counts as unreadable.
    const std::optional<std::string> text = facts.readExample ? facts.readExample(note->name) : std::nullopt;
    if (!text) {
      problems->push_back(NoteIndex::Where(*note) + "cannot read the example " + note->name);
      continue;
    }
    out += "### " + note->name + "\n\n";
    if (!note->body.empty()) out += note->body + "\n\n";
    // A closing newline is supplied when the page lacks one, so the fence starts on its own line.
    out += "```js\n" + *text + (text->empty() || text->back() != '\n' ? "\n" : "") + "```\n\n";
  }
  // Runs last, after every section has taken its notes; the loop after it cuts trailing blank
  // lines so the text ends in exactly one newline.
  index.ReportUntaken();
  while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

std::string FirstDifference(const std::string& expected, const std::string& found) {
  if (expected == found) return {};
  std::istringstream a(expected);
  std::istringstream b(found);
  std::string left;
  std::string right;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, left));
    const bool moreB = static_cast<bool>(std::getline(b, right));
    // Every line matched yet the texts differ, so only the line ends differ: "a\n" against "a"
    // gives this answer, since getline reads "a" from both.
    if (!moreA && !moreB) return "the texts differ in their line ends";
    if (!moreA || !moreB || left != right) {
      return "line " + std::to_string(line) + ": expected \"" + (moreA ? left : "(the end)") + "\", found \"" +
             (moreB ? right : "(the end)") + "\"";
    }
  }
}

}  // namespace velo::tools
