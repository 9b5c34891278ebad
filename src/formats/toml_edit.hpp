#pragma once
// TOML edited as text, line by line, so that every line the tool does not own
// (comments, blank lines, order, unknown sections) stays as the user wrote it.
//
// This is not a parser. Lines are split on "\n" alone (a "\r" stays at the end
// of its line) and each line is classified on its own: blank, comment, header
// (headerOf) or key line (splitKV). A section's body runs from its header to the
// next header line. Values are raw TOML texts, already formatted by the caller.
//
// Because the editor does not parse, it can turn a valid file into an invalid
// one (a table already defined inline or by dotted keys gets a second
// definition); writers therefore pass their result through tomlGuard.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace velto {

struct TomlKV {
  std::string key;    // trimmed, quotes kept
  std::string value;  // trimmed, quotes and any trailing comment kept
};

using TomlPairs = std::vector<std::pair<std::string, std::string>>;

// A TOML basic string, always loadable: control characters, non-printable
// characters and bytes that are not UTF-8 are written as escapes TOML knows.
std::string tomlQuote(std::string_view text);

// The section name of a header line ("[a.b]", "[[a.b]]", "[a.b] # note"), else nullopt.
std::optional<std::string> headerOf(std::string_view line);

// The key and value around the first "=" outside quotes, else nullopt.
std::optional<TomlKV> splitKV(std::string_view line);

// Raw value of a top-level key (before any named header), or "".
std::string tomlTopValue(std::string_view text, std::string_view key);

// Sets a top-level key: replaces its first line, or inserts the line before
// the first header, or appends it.
std::string tomlSetTop(std::string_view text, std::string_view key, std::string_view rawValue);

// Makes the body of section `name` exactly `pairs` (first header of that name),
// or appends the section after one blank line.
std::string tomlSetSection(std::string_view text, std::string_view name, const TomlPairs& pairs);

// Drops every section whose name passes the test, header and body.
std::string tomlRemoveSections(std::string_view text, const std::function<bool(std::string_view)>& drop);

// A text split into lines once and indexed by section, for writers that make
// many edits: each edit gives exactly the text that the function of the same
// name above would give, but costs only the lines it changes, so setting a
// thousand sections is one split, a thousand look-ups and one join.
class TomlDoc {
 public:
  explicit TomlDoc(std::string text);

  void setTop(std::string_view key, std::string_view rawValue);
  void setSection(std::string_view name, const TomlPairs& pairs);
  void removeSections(const std::function<bool(std::string_view)>& drop);
  std::string text() const;

 private:
  // A line is a stretch of the text as given or of the lines that edits added;
  // offsets, not views, so that the document can be moved.
  struct Line {
    size_t off = 0;
    size_t len = 0;
    bool added = false;
  };
  using Lines = std::vector<Line>;
  struct Section {
    std::string name;
    Line header;
    Lines body;  // up to the next header line
  };

  std::string given_;
  std::string added_;
  Lines top_;  // before the first header line
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> first_;  // name -> its first section

  std::string_view view(const Line& line) const;
  Line add(std::string_view line);
  Lines addPairs(const TomlPairs& pairs);  // one "key = value" line each
  Lines& lastLines();
  void index();
  void indexNames();
  void closeLoneCR();
  void reindexUnless(bool plain);
  bool plain(const Lines& lines) const;
};

// Whether a line "[name]" stands in the text (exact, untrimmed inside the brackets).
bool tomlHasSection(std::string_view text, std::string_view name);

// One value a writer put in the file and its raw text. The key is the full
// key as TOML writes it (dotted, parts quoted as in the header, e.g.
// models."velto/m1".provider), or with a table the key inside it: the table's
// name, as long as a model id, is then held once for all its keys.
struct TomlWritten {
  std::string key;
  std::string rawValue;
  std::shared_ptr<const std::string> table = {};

  std::string fullKey() const { return table ? *table + "." + key : key; }
};

// Line edits that note what they write, so that tomlGuard can read it back.
class TomlEdit {
 public:
  explicit TomlEdit(std::string text) : doc_(std::move(text)) {}

  void setTop(const std::string& key, const std::string& rawValue);
  void setSection(const std::string& name, const TomlPairs& pairs);
  void removeSections(const std::function<bool(std::string_view)>& drop) { doc_.removeSections(drop); }
  std::string text() const { return doc_.text(); }
  // The text, with the document's lines let go: a writer's document of a
  // large catalogue is as large as the text, and the guard after it parses
  // the text into a tree as well.
  std::string takeText();

  std::vector<TomlWritten> written;

 private:
  TomlDoc doc_;
};

// The last step of every TOML writer. When the old text was valid TOML, the new
// one must be valid too and hold every written value where the writer put it;
// otherwise the write is refused with "<label> 改写后不是合法 TOML，已放弃写入：<reason>"
// or "<label> 改写后读不回写入的 <key>，已放弃写入". A file that was already invalid
// gets its line edits as they are.
Result<std::string> tomlGuard(const std::string& label, std::string_view oldText, std::string newText,
                              const std::vector<TomlWritten>& written = {});

}  // namespace velto
