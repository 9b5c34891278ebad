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
#include <optional>
#include <string>
#include <string_view>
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

// Whether a line "[name]" stands in the text (exact, untrimmed inside the brackets).
bool tomlHasSection(std::string_view text, std::string_view name);

// One value a writer put in the file: its full key as TOML writes it (dotted,
// parts quoted as in the header, e.g. models."velto/m1".provider) and its raw text.
struct TomlWritten {
  std::string key;
  std::string rawValue;
};

// Line edits that note what they write, so that tomlGuard can read it back.
struct TomlEdit {
  std::string text;
  std::vector<TomlWritten> written;

  void setTop(const std::string& key, const std::string& rawValue);
  void setSection(const std::string& name, const TomlPairs& pairs);
};

// The last step of every TOML writer. When the old text was valid TOML, the new
// one must be valid too and hold every written value where the writer put it;
// otherwise the write is refused with "<label> 改写后不是合法 TOML，已放弃写入：<reason>"
// or "<label> 改写后读不回写入的 <key>，已放弃写入". A file that was already invalid
// gets its line edits as they are.
Result<std::string> tomlGuard(const std::string& label, std::string_view oldText, std::string newText,
                              const std::vector<TomlWritten>& written = {});

}  // namespace velto
