#pragma once
// Taking the relay out of a client's files: the steps that every client's
// Detach shares. Each file is read as it is now, the client's own strip step
// removes the tool's entries and gives back the values the write replaced,
// and the outcome is planned here:
//  - nothing, when the strip changed nothing: the file keeps its bytes;
//  - the original bytes, when what is left is what the file held before the
//    first write (same data, and no comment the original did not have);
//  - removal, when the write created the file and nothing is left in it;
//  - otherwise the edited file, written the way the write wrote it.
// A file that does not read in its format is refused, never rewritten.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clients/client.hpp"
#include "clients/yaml_file.hpp"
#include "formats/json.hpp"
#include "formats/yaml/yaml.hpp"

namespace velto {

// ---- Files ------------------------------------------------------------------

// One file's part of a detach: it adds the file's outcome to the plan.
using DetachStep = std::function<Status(DetachPlan&)>;
// Runs the steps in order into one plan; the first error is the result.
Result<DetachPlan> runDetach(const std::vector<DetachStep>& steps);

// The text a path held before the first write; nothing when it did not exist then.
const std::string* originalText(const FileMap& original, const std::string& path);

// A file named by the relay's marker holds nothing but the tool's: it goes when it is there.
DetachStep removeMarkedFile(std::string path);
// The file's new text goes into the plan when it differs from the current one.
void planText(DetachPlan& plan, const std::string& path, const std::string& current, std::string next);
// The file's text now; nothing when it is missing, an error when it is there but does not read.
Result<std::optional<std::string>> readCurrent(const std::string& path, const std::string& label);

// ---- JSON -------------------------------------------------------------------

using JsonTest = std::function<bool(const Json&)>;

struct JsonFileRules {
  std::string label;           // names the file in errors, as the write's label does
  bool keepsComments = false;  // the write moved the file's comments to its top
  bool anyRoot = false;        // strict JSON whose root may be a list (read as the write reads it)
};

// `original` is the original file's value, or null when there is none.
using JsonStrip = std::function<void(Json& current, const Json* original)>;

// One JSON file; nothing happens when it is missing or blank.
DetachStep detachJSONFile(std::string path, const FileMap& original, JsonFileRules rules, JsonStrip strip);

// The member of an object; null when it is missing or `object` is null or no object.
const Json* memberOf(const Json* object, std::string_view key);
const Json* memberAt(const Json* object, std::initializer_list<std::string_view> path);

// The object at the path from root (root itself for an empty path); null when
// something on the way is missing or the value there is no object.
Json* objectAt(Json& root, std::initializer_list<std::string_view> path);

JsonTest isText(std::string text);
JsonTest startsWith(std::string prefix);

// The member as the original object had it, or removed when it had none.
void restoreMember(Json& object, const Json* originalObject, const std::string& key);
// restoreMember, when the member is there and `ours` says the tool wrote its
// value; whether it was.
bool restoreIfOurs(Json& object, const Json* originalObject, const std::string& key, const JsonTest& ours);
// Removes the members whose names pass `ours`; whether there were any.
bool eraseMembers(Json& object, const std::function<bool(const std::string&)>& ours);

// The list without the items `ours` passes (as it is, when none does). When
// that rest equals what the write kept of the original value (its items that
// `kept` passes, ours aside; nothing of a value that was no list), the
// original value itself is given back, or nothing when there was none.
std::optional<Json> stripItems(const Json& current, const Json* original, const JsonTest& ours,
                               const JsonTest& kept = nullptr);
// stripItems on a member of an object; nothing given back removes the member.
// Whether the list held any of the tool's items.
bool stripListMember(Json& object, const Json* originalObject, const std::string& key, const JsonTest& ours,
                     const JsonTest& kept = nullptr);
// For the model files whose writes keep only the records that are objects:
// which records those are; and a root that is a list of records loses the
// tool's (the original list comes back when the rest is what the write kept
// of it). False, root as it is, when root is no list.
bool isObjectRecord(const Json& record);
bool stripRecordsRoot(Json& root, const Json* original, const JsonTest& ours);

// The objects along the path from root, innermost first: each that is empty
// now and that the original did not hold as an object is given back as the
// original had it (a text the write had replaced by an object) or removed.
void pruneEmpty(Json& root, const Json* original, std::initializer_list<std::string> path);

// ---- Line-edited files (TOML, dotenv) ---------------------------------------

// The new text from the current one, with the original text at hand (null when none).
using TextStrip = std::function<std::string(const std::string& current, const std::string* original)>;

// A file edited line by line; nothing happens when it is missing. The
// original bytes come back when the lines other than blank ones are the
// original's; a file the write created goes when only blank lines are left.
DetachStep detachTextFile(std::string path, const FileMap& original, std::string label, TextStrip strip);
// The same for a TOML file: the current text must parse, and so must the result.
DetachStep detachTOMLFile(std::string path, const FileMap& original, std::string label, TextStrip strip);

using RawTest = std::function<bool(std::string_view rawValue)>;

// A top-level key whose raw value passes `ours`: its line becomes the
// original's line of that key, or goes when the original had none.
std::string tomlRestoreTop(std::string_view text, const std::string* original, std::string_view key,
                           const RawTest& ours);
// The body lines of the first section of that name (up to the next header).
std::optional<std::vector<std::string>> tomlSectionBody(std::string_view text, std::string_view name);
// The text with that body under the first header of that name.
std::string tomlWithSectionBody(std::string_view text, std::string_view name, const std::vector<std::string>& body);

// ---- YAML -------------------------------------------------------------------

// `original` is the original file's root (of the rules' kind), or null when there is none.
using YamlStrip = std::function<Status(const YamlNodePtr& root, const YamlNodePtr& original)>;

// One YAML file read with the write's rules; nothing happens when it is missing or blank.
DetachStep detachYAMLFile(std::string path, const FileMap& original, YamlFileRules rules, YamlStrip strip);

// The pair of that key goes; a comment above the key moves to the next key.
// Whether there was one.
bool yamlDropPair(const YamlNodePtr& mapping, std::string_view key);
// The value as the original mapping had it (a copy, in the original's place
// when the key is missing now), or the pair removed when it had none.
void yamlRestoreMember(const YamlNodePtr& mapping, const YamlNodePtr& originalMapping, std::string_view key);
// An empty mapping or sequence under the key that the original did not hold
// as the same kind: given back as the original had it, or removed.
void yamlPruneEmpty(const YamlNodePtr& mapping, const YamlNodePtr& originalMapping, std::string_view key);
// Removes the items that `ours` passes; whether there were any.
bool yamlDropItems(const YamlNodePtr& sequence, const std::function<bool(const YamlNodePtr&)>& ours);

}  // namespace velto
