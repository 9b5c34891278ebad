#pragma once
// JSON with comments in, the tool's JSON layouts out.
//
// Values are nlohmann::json trees. Numbers read from a file are doubles;
// numbers a writer sets itself are integers and are written as integers.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace velto {

using Json = nlohmann::json;
// Records written in their declared field order (replies and the program's own files).
using OrderedJson = nlohmann::ordered_json;

// Whole file as text; any failure reads as the empty text.
std::string readText(const std::string& path);

// Removes // and /* */ comments (outside '...' and "..." strings) and hands
// each comment, delimiters included, to onComment in file order.
std::string walkJSONC(std::string_view text, const std::function<void(const std::string&)>& onComment);
std::string stripJSONC(std::string_view text);
std::vector<std::string> extractJSONCComments(std::string_view text);
std::string withLeadingComments(std::string_view oldText, std::string rendered);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitizeUTF8(std::string_view text);

// Why the JSON reader refused a text, in the user's words and with the line
// and column it stopped at: "第 1 行第 12 列，有无法识别的内容".
std::string jsonSyntaxReason(const std::exception& e);

// Decodes a client file into an object. Blank text and a root null give {};
// anything else that is not an object is "<label> 不是合法 JSON：<reason>".
Result<Json> parseJSONObject(std::string_view text, const std::string& label);

// Client-file layout: two-space indent, members sorted at every depth, one final "\n".
std::string renderJSON(const Json& value);

// The shared writer. indent < 0 gives one compact line; <, >, &, U+2028 and
// U+2029 are escaped and invalid UTF-8 becomes \ufffd. A Json object's members
// are sorted by UTF-16 code units; an OrderedJson keeps its insertion order.
// Fails only on a non-finite number.
std::optional<std::string> encodeJSON(const Json& value, int indent);
std::optional<std::string> encodeJSON(const OrderedJson& value, int indent);

// The program's own files (state, backup meta, settings): two-space indent, no final newline.
std::string encodeStoreJSON(const OrderedJson& value);

Json& ensureObject(Json& object, std::initializer_list<std::string> keys);
void setBoolField(Json& object, const std::string& key, std::optional<bool> value);
int64_t intOf(std::optional<int64_t> value);
int64_t firstInt(std::initializer_list<std::optional<int64_t>> values);
Json toAnySlice(const std::vector<std::string>& texts);

}  // namespace velto
