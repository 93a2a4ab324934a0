// The page API reference's generator: the notes' format, every way the notes
// and the tables can disagree (each must stop the reference from being
// written), and the host functions the notes describe against those
// velo-host really gives a page.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tools/page_api/page_api_reference.h"
#include "tools/page_api/reference_notes.h"

namespace velo::tools {
namespace {

// The text before the first @ line is ignored. A field's continuation line is indented and joins
// the field with a single space. Two blank lines end the fields. The body keeps its inner blank
// line, but blank lines at either end are trimmed.
TEST(ReferenceNotesTest, ReadsFieldsContinuationsAndBodies) {
  const std::string text =
      "A header that is not an entry.\n"
      "@method Play\n"
      "args: url, type\n"
      "url: the address,\n"
      "  continued\n"
      "type: the type\n"
      "when: later\n"
      "\n"
      "\n"
      "First paragraph.\n"
      "\n"
      "Second.\n"
      "\n"
      "@text intro\n"
      "Intro: with a colon, a body all the same.\n";
  std::string error;
  const auto notes = ParseReferenceNotes(text, &error);
  ASSERT_TRUE(notes) << error;
  ASSERT_EQ(notes->size(), 2u);
  const NoteEntry& play = (*notes)[0];
  EXPECT_EQ(play.kind, "method");
  EXPECT_EQ(play.name, "Play");
  // The line number is the 1-based line of the entry's own @ line.
  EXPECT_EQ(play.line, 2);
  ASSERT_NE(play.Field("url"), nullptr);
  EXPECT_EQ(*play.Field("url"), "the address, continued");
  // A field that is not given is reported as a null pointer, not as an empty string.
  EXPECT_EQ(play.Field("returns"), nullptr);
  EXPECT_EQ(play.body, "First paragraph.\n\nSecond.");
  // Once the body has begun, a line with a colon is body text, not a field.
  EXPECT_EQ((*notes)[1].body, "Intro: with a colon, a body all the same.");

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"@widget X\n", "notes.txt:1: unknown entry kind @widget"},
      {"@method\n", "notes.txt:1: @method needs a name"},
      {"@key USER\nvalue: a\nnot a field\n", "notes.txt:3: expected a field"},
      {"@key USER\nvalue: a\nvalue: b\n", "notes.txt:3: the field value is given twice"},
  };
  for (const auto& c : bad) {
    error.clear();
    EXPECT_FALSE(ParseReferenceNotes(c.text, &error)) << c.text;
    // rfind(prefix, 0) == 0 checks that the error starts with the file name, the line number and
    // the message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// Facts of a two-member control with two keys, and notes that describe them.
ReferenceFacts SmallFacts() {
  ReferenceFacts facts;
  // Going by the expected reference: Play is DISPID 1 and takes a string and a number; Protocol is
  // DISPID 2 and is the member shown as a property.
  facts.members = {{1, "Play", false, {"string", "number"}, "number"}, {2, "Protocol", true, {}, "number"}};
  facts.keys = {{"USER", "SetAttrStr", 1, false}, {"LINK_OUTCOME", "GetAttrStr", 0, true}};
  // Type 0 makes a full table row. Type 3 makes the "not playable" row, with empty cells.
  facts.types = {{0, true, "JPEG", "RTSP; RTP over UDP", "/jpeg", true, true}, {3, false, "", "", "/", false, false}};
  facts.outcomes = {"playing"};
  // Only examples/a.js can be read; every other path gives no text.
  facts.readExample = [](const std::string& path) -> std::optional<std::string> {
    if (path == "examples/a.js") return std::string("var cam;\n");
    return std::nullopt;
  };
  return facts;
}

const char kSmallNotes[] =
    "@text intro\nIntro.\n"
    "@method Play\nargs: url, type\nurl: where\ntype: how\nreturns: 0 or -1\nwhen: later\n\nPlays.\n"
    "@property Protocol\nread: the type\nwrite: the next type\nwhen: at once\n"
    "@key USER\nvalue: a name\ndefault: \"\"\neffect: who\n"
    "@key LINK_OUTCOME\nanswer: the outcome.\n"
    "@outcome playing\nmeaning: pictures come\n"
    "@global sleep(ms)\nreturns: nothing.\n\nWaits.\n"
    "@host pixel(x, y)\nreturns: a colour.\n"
    "@example examples/a.js\n\nAn example.\n";

std::string Compose(const ReferenceFacts& facts, const std::string& notesText, std::vector<std::string>* problems) {
  std::string error;
  // A parse failure fails the calling test and gives an empty reference, so the following checks
  // report on that empty text.
  const auto notes = ParseReferenceNotes(notesText, &error);
  EXPECT_TRUE(notes) << error;
  return notes ? ComposeReference(facts, *notes, problems) : std::string();
}

TEST(PageApiReferenceTest, TablesAndNotesMakeOneReference) {
  std::vector<std::string> problems;
  const std::string reference = Compose(SmallFacts(), kSmallNotes, &problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  // Each fragment is looked for with find, so only its text is checked, not its place or order in
  // the reference.
  for (const char* part : {
           "# The page API\n\nIntro.\n",
           "| 1 | [Play](#play) | number | later |\n",
           "`Play(url, type)` → number · DISPID 1 · acts later\n",
           "| `url` | string | where |\n| `type` | number | how |\n",
           "**Answers** 0 or -1\n\nPlays.\n",
           "`Protocol`, a number to read and write · DISPID 2 · acts at once\n",
           "| `USER` | a name | \"\" | 1 | who |\n",
           "| `LINK_OUTCOME` | the outcome. Answered before the control's window exists too. |\n",
           "| 0 | JPEG | RTSP; RTP over UDP | `/jpeg` | yes | yes |\n",
           "| 3 | not playable: `Play` answers -1 | | | no | no |\n",
           "| `playing` | pictures come |\n",
           "### sleep(ms)\n\n**Answers** nothing.\n\nWaits.\n",
           "### host.pixel(x, y)\n",
           "### examples/a.js\n\nAn example.\n\n```js\nvar cam;\n```\n",
       }) {
    EXPECT_NE(reference.find(part), std::string::npos) << part << "\n---\n" << reference;
  }
}

TEST(PageApiReferenceTest, EveryDisagreementIsAProblem) {
  const std::string notes = kSmallNotes;
  // This cuts an entry from its @ line up to the next "\n@". Because the text resumes at end + 1,
  // the following entry keeps its @. For example, without("@key USER") removes the whole USER
  // entry, and "@key LINK_OUTCOME" follows straight after the Protocol entry.
  const auto without = [&](const std::string& entry) {
    const size_t at = notes.find(entry);
    const size_t end = notes.find("\n@", at + 1);
    return notes.substr(0, at) + notes.substr(end + 1);
  };
  const struct {
    const char* what;
    std::function<void(ReferenceFacts&)> facts;
    std::string notes;
    const char* problem;
  } cases[] = {
      {"a member without a note", [](ReferenceFacts& f) { f.members.push_back({3, "Stop", false, {}, "number"}); },
       notes, "no note for the method Stop (add @method Stop)"},
      {"a note the table lacks", [](ReferenceFacts& f) { f.members.pop_back(); }, notes,
       "@property Protocol describes nothing the tables have"},
      {"a key without a note", [](ReferenceFacts&) {}, without("@key USER"), "no note for SetAttrStr key USER"},
      {"a key the table lacks", [](ReferenceFacts& f) { f.keys.erase(f.keys.begin()); }, notes,
       "@key USER describes nothing the tables have"},
      {"an outcome without a note", [](ReferenceFacts& f) { f.outcomes.push_back("stopped"); }, notes,
       "no note for the outcome stopped"},
      {"an argument too many in the table",
       [](ReferenceFacts& f) { f.members[0].params.push_back("number"); }, notes,
       "@method Play names 2 arguments; the dispatch table declares 3"},
      {"an argument without its meaning", [](ReferenceFacts&) {},
       std::string(kSmallNotes).replace(std::string(kSmallNotes).find("type: how\n"), 10, ""),
       "@method Play needs \"type: \""},
      {"a timing that is neither", [](ReferenceFacts&) {},
       std::string(kSmallNotes).replace(std::string(kSmallNotes).find("when: later"), 11, "when: soon"),
       "when is \"at once\" or \"later\""},
      {"a key without its default", [](ReferenceFacts&) {},
       std::string(kSmallNotes).replace(std::string(kSmallNotes).find("default: \"\"\n"), 12, ""),
       "@key USER needs \"default: \""},
      {"an unknown field", [](ReferenceFacts&) {},
       std::string(kSmallNotes).replace(std::string(kSmallNotes).find("effect: who"), 11, "effect: who\nunits: ms"),
       "@key USER has an unknown field units"},
      {"an example that cannot be read", [](ReferenceFacts& f) { f.readExample = {}; }, notes,
       "cannot read the example examples/a.js"},
      {"a note twice", [](ReferenceFacts&) {}, notes + "@outcome playing\nmeaning: again\n",
       "@outcome playing is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case mutates a fresh copy of the facts, so no change leaks into the next case.
    ReferenceFacts facts = SmallFacts();
    c.facts(facts);
    std::vector<std::string> problems;
    Compose(facts, c.notes, &problems);
    // A case passes if any reported problem contains the expected text; other problems may be
    // reported as well.
    const bool found = std::any_of(problems.begin(), problems.end(),
                                   [&](const std::string& p) { return p.find(c.problem) != std::string::npos; });
    EXPECT_TRUE(found) << (problems.empty() ? std::string("no problem found") : problems.front());
  }
}

TEST(PageApiReferenceTest, FirstDifferenceNamesTheLine) {
  // Lines are counted from 1, and identical texts give an empty string.
  EXPECT_EQ(FirstDifference("a\nb\nc\n", "a\nb\nc\n"), "");
  EXPECT_EQ(FirstDifference("a\nb\n", "a\nB\n"), "line 2: expected \"b\", found \"B\"");
  // "(the end)" stands for the line the shorter, expected text does not have.
  EXPECT_EQ(FirstDifference("a\n", "a\nmore\n"), "line 2: expected \"(the end)\", found \"more\"");
}

// The functions the reference describes are exactly those a page finds:
// the globals besides the language's own, and the members of `host`.
TEST(PageApiReferenceTest, HostFunctionsAreThoseVeloHostGivesAPage) {
  // The notes actually shipped are used, not the small ones above.
  std::ifstream in(test::SourcePath("tools/page_api/notes.txt"));
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  const auto notes = ParseReferenceNotes(text.str(), &error);
  ASSERT_TRUE(notes) << error;
  std::set<std::string> globals;
  std::set<std::string> hostMembers;
  for (const NoteEntry& note : *notes) {
    if (note.kind == "global") globals.insert(note.CallName());
    if (note.kind == "host") hostMembers.insert(note.CallName());
  }
  // host is itself a global the page sees, though no note describes it.
  globals.insert("host");
  // The script engine's own enumerable global (Duktape's timing object).
  globals.insert("performance");

  test::TempDir dir("velo-page-api");
  // The page prints the sorted own keys of the global object and of host, each on one line after
  // its tag.
  const test::HostRun run = test::RunPage(
      "print('GLOBALS ' + Object.keys(this).sort().join(' '));\n"
      "print('HOST ' + Object.keys(host).sort().join(' '));\n",
      VELO_BUILD_REGISTRY, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  const auto listed = [&](const std::string& tag) {
    std::set<std::string> names;
    const size_t at = run.output.find(tag + " ");
    if (at == std::string::npos) return names;
    // The words are taken from just after "TAG " up to the end of that line; if the tag is
    // missing, the set stays empty.
    std::istringstream words(run.output.substr(at + tag.size() + 1, run.output.find('\n', at) - at - tag.size() - 1));
    for (std::string word; words >> word;) names.insert(word);
    return names;
  };
  // The sets must be equal, so a function the notes lack and a note for a function the page lacks
  // both fail.
  EXPECT_EQ(listed("GLOBALS"), globals) << run.output;
  EXPECT_EQ(listed("HOST"), hostMembers) << run.output;
}

}  // namespace
}  // namespace velo::tools
