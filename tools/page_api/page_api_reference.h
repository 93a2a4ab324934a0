#pragma once
// The page API reference (docs/page-api.md) composed from what the code's
// tables say (the control's dispatch table, the attribute-key table, the
// connection types, the link outcomes) and the notes that say the rest.
// Pure: the facts and the notes in, the Markdown out, with a list of every
// place where the two disagree (a member, key or outcome without a note, a
// note for something the tables lack, a method's argument count, a missing
// field). A reference is only written when that list is empty.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/page_api/reference_notes.h"

namespace velo::tools {

// One member of the dispatch table. Types in words: "string", "number",
// "boolean", "decimal", "out string"; a result of "" answers nothing.
struct MemberFacts {
  int dispid = 0;
  std::string name;
  bool property = false;
  std::vector<std::string> params;
  std::string result;  // a property's type for properties
};

// One row of the attribute-key table.
struct KeyFacts {
  std::string key;
  std::string method;  // "SetAttrStr", "SetAttrInt" or "GetAttrStr"
  int answer = 0;      // what a set answers when its value is taken
  bool beforeWindow = false;  // answered before the control's window exists too
};

// One connection type as the type table describes it.
struct TypeFacts {
  int type = 0;
  bool playable = false;
  std::string video;   // "H.264", "MPEG-4", "JPEG"
  std::string stream;  // "MJPEG over HTTP", "RTP over UDP", ...
  std::string path;    // the path an address without one gets
  bool audio = false;  // received audio (Mute acts)
  bool talk = false;   // talk-back (Mic acts)
};

struct ReferenceFacts {
  std::vector<MemberFacts> members;  // in DISPID order
  std::vector<KeyFacts> keys;        // in table order
  std::vector<TypeFacts> types;      // 0 upwards
  std::vector<std::string> outcomes;  // the LINK_OUTCOME names, in the enumeration's order
  // The text of an example page named by an @example note (a path from the
  // source tree's root); nullopt when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> readExample;
};

// The reference; `problems` receives one line for each disagreement.
std::string ComposeReference(const ReferenceFacts& facts, const std::vector<NoteEntry>& notes,
                             std::vector<std::string>* problems);

// The first line where two texts differ, as "line N: expected ... / found
// ...", or "" when they are the same.
std::string FirstDifference(const std::string& expected, const std::string& found);

}  // namespace velo::tools
