// velo-page-api-doc: writes the page API reference from the code's own tables
// and the notes, or checks that a written reference still says what they say.
//
//   velo-page-api-doc SOURCE_ROOT --write FILE   the reference, regenerated
//   velo-page-api-doc SOURCE_ROOT --check FILE   exit 1, saying where, when FILE differs
//
// The notes are SOURCE_ROOT/tools/page_api/notes.txt; the example pages they
// name are read from SOURCE_ROOT.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/attribute_keys.h"
#include "control/control_factory.h"
#include "host/host_options.h"
#include "net/connection_type.h"
#include "platform/com.h"
#include "session/link_outcome.h"
#include "tools/page_api/page_api_reference.h"

namespace {

using namespace velo;
using velo::tools::KeyFacts;
using velo::tools::MemberFacts;
using velo::tools::TypeFacts;

// Reads the whole file in binary mode so CR LF line ends reach the caller unchanged; nullopt only
// when the file cannot be opened.
std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The words a page author reads for a declared type.
std::string TypeWord(platform::VarType type) {
  // kNone maps to "", which MemberFacts takes as a result that answers nothing.
  switch (type) {
    case platform::VarType::kBstr: return "string";
    case platform::VarType::kI4: return "number";
    case platform::VarType::kBool: return "boolean";
    case platform::VarType::kR8: return "decimal";
    case platform::VarType::kBstrOut: return "out string";
    case platform::VarType::kNone: break;
  }
  return "";
}

// The members of a control's dispatch interface, as a container sees them.
std::vector<MemberFacts> Members() {
  std::vector<MemberFacts> members;
  platform::IUnknown* unknown = CreateVeloControl();
  void* object = nullptr;
  // A control that cannot be created, or that has no dispatch interface, gives an empty member
  // list; every method and property note is then left untaken.
  if (unknown == nullptr || platform::Failed(unknown->QueryInterface(platform::kIidDispatch, &object))) return members;
  // Released once QueryInterface has handed out the dispatch pointer, which carries its own
  // reference under COM rules and is released after the loop.
  unknown->Release();
  auto* dispatch = static_cast<platform::IDispatch*>(object);
  // DISPIDs are numbered from 1 to MemberCount; a member whose info cannot be read is skipped,
  // leaving a gap in the numbers.
  for (int32_t dispid = 1; dispid <= dispatch->MemberCount(); ++dispid) {
    platform::MemberInfo info;
    if (platform::Failed(dispatch->GetMemberInfo(dispid, &info))) continue;
    MemberFacts member;
    member.dispid = dispid;
    member.name = info.name;
    member.property = info.kind == platform::MemberKind::kProperty;
    for (const platform::VarType param : info.params) member.params.push_back(TypeWord(param));
    member.result = TypeWord(info.result);
    members.push_back(std::move(member));
  }
  dispatch->Release();
  return members;
}

std::vector<KeyFacts> Keys() {
  std::vector<KeyFacts> keys;
  for (const AttributeKey& row : AttributeKeys()) {
    // Text keys belong to SetAttrStr and number keys to SetAttrInt; every other type, status
    // included, goes to GetAttrStr, and only status keys are marked as answered before the window
    // exists.
    const char* method = row.type == AttributeType::kText     ? "SetAttrStr"
                         : row.type == AttributeType::kNumber ? "SetAttrInt"
                                                              : "GetAttrStr";
    keys.push_back({std::string(row.key), method, row.answer, row.type == AttributeType::kStatus});
  }
  return keys;
}

// The playable types in the words velo-host's --help lists them with; the
// rest of each row from the connection-type table.
std::vector<TypeFacts> Types() {
  std::vector<TypeFacts> types;
  for (ConnectionType type = 0; type < kConnectionTypeCount; ++type) {
    const ConnectionTypeInfo& info = TypeInfo(type);
    TypeFacts facts{type, IsPlayableType(type), "", "", info.path, info.receivesAudio,
                    info.talkBackPath != TalkBackPath::kNone};
    // A type absent from the host's name list keeps empty video and stream words; if a type
    // appears more than once, the last entry wins.
    for (const host::ConnectionTypeName& name : host::kConnectionTypeNames) {
      if (name.type != type) continue;
      facts.video = name.video;
      facts.stream = name.transport;
    }
    types.push_back(std::move(facts));
  }
  return types;
}

std::vector<std::string> Outcomes() {
  std::vector<std::string> names;
  // Every integer from kConnecting through kLastLinkOutcome is named, in enumeration order.
  for (int32_t value = static_cast<int32_t>(LinkOutcome::kConnecting); value <= static_cast<int32_t>(kLastLinkOutcome);
       ++value) {
    names.emplace_back(LinkOutcomeName(static_cast<LinkOutcome>(value)));
  }
  return names;
}

int Usage() {
  std::fprintf(stderr, "usage: velo-page-api-doc SOURCE_ROOT --write FILE | --check FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Usage problems exit with 2; unreadable notes, parse errors, disagreements and failed writes
  // exit with 1.
  if (argc != 4) return Usage();
  const std::filesystem::path root = argv[1];
  const std::string mode = argv[2];
  const std::filesystem::path file = argv[3];
  if (mode != "--write" && mode != "--check") return Usage();

  const std::optional<std::string> notesText = ReadText(root / "tools/page_api/notes.txt");
  if (!notesText) {
    std::fprintf(stderr, "velo-page-api-doc: cannot read %s\n", (root / "tools/page_api/notes.txt").c_str());
    return 1;
  }
  std::string error;
  const auto notes = velo::tools::ParseReferenceNotes(*notesText, &error);
  if (!notes) {
    std::fprintf(stderr, "velo-page-api-doc: %s\n", error.c_str());
    return 1;
  }
  velo::tools::ReferenceFacts facts;
  facts.members = Members();
  facts.keys = Keys();
  facts.types = Types();
  facts.outcomes = Outcomes();
  // The lambda holds root by reference; it is called only within ComposeReference, while main's
  // root is still alive.
  facts.readExample = [&root](const std::string& path) { return ReadText(root / path); };
  std::vector<std::string> problems;
  const std::string reference = velo::tools::ComposeReference(facts, *notes, &problems);
  // Any disagreement stops both modes before a file is written or compared, and each problem is
  // printed on its own line.
  if (!problems.empty()) {
    for (const std::string& problem : problems) std::fprintf(stderr, "velo-page-api-doc: %s\n", problem.c_str());
    return 1;
  }
  if (mode == "--write") {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << reference;
    // Checked after the write, so a failed open is reported as well as a failed write.
    if (!out) {
      std::fprintf(stderr, "velo-page-api-doc: cannot write %s\n", file.c_str());
      return 1;
    }
    return 0;
  }
  const std::string written = ReadText(file).value_or("");
  const std::string difference = velo::tools::FirstDifference(reference, written);
  if (!difference.empty()) {
    std::fprintf(stderr,
                 "velo-page-api-doc: %s does not say what the tables and notes say (%s); regenerate it with "
                 "cmake --build BUILD --target page-api-doc\n",
                 file.c_str(), difference.c_str());
    return 1;
  }
  return 0;
}
