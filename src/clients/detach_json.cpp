// Taking the relay out of JSON files, and the file steps that all formats share.
#include <algorithm>
#include <set>

#include "clients/detach_helpers.hpp"
#include "clients/workbuddy.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

Result<Json> parseAs(std::string_view text, const JsonFileRules& rules) {
  return rules.anyRoot ? decodePlainJSON(text, rules.label) : parseJSONObject(text, rules.label);
}

bool holdsNothing(const Json& value) {
  return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

// Every comment of `text` stands in `original` too, as often.
bool commentsWithin(std::string_view text, std::string_view original) {
  std::multiset<std::string> left;
  for (const auto& c : extractJSONCComments(original)) left.insert(trimSpace(c));
  for (const auto& c : extractJSONCComments(text)) {
    auto it = left.find(trimSpace(c));
    if (it == left.end()) return false;
    left.erase(it);
  }
  return true;
}

// The original file's value, when it reads; a blank file reads as nothing.
std::optional<Json> originalValue(const std::string* before, const JsonFileRules& rules) {
  if (!before || trimSpace(*before).empty()) return std::nullopt;
  auto value = parseAs(*before, rules);
  if (!value) return std::nullopt;
  return std::move(*value);
}

bool sameAsOriginal(const Json& value, const std::string& text, const std::string& before,
                    const std::optional<Json>& old) {
  if (trimSpace(before).empty()) return holdsNothing(value) && extractJSONCComments(text).empty();
  return old && value == *old && commentsWithin(text, before);
}

}  // namespace

const std::string* originalText(const FileMap& original, const std::string& path) {
  auto it = original.find(path);
  return it == original.end() ? nullptr : &it->second;
}

Result<DetachPlan> runDetach(const std::vector<DetachStep>& steps) {
  DetachPlan plan;
  for (const auto& step : steps)
    if (auto done = step(plan); !done) return std::unexpected(done.error());
  return plan;
}

DetachStep removeMarkedFile(std::string path) {
  return [path = std::move(path)](DetachPlan& plan) -> Status {
    if (!pathMissing(path)) plan.removed.push_back(path);
    return {};
  };
}

void planText(DetachPlan& plan, const std::string& path, const std::string& current, std::string next) {
  if (next != current) plan.files[path] = std::move(next);
}

Result<std::optional<std::string>> readCurrent(const std::string& path, const std::string& label) {
  auto text = readFile(path);
  if (text) return std::optional<std::string>(std::move(*text));
  if (pathMissing(path)) return std::optional<std::string>();
  return wrapError(label + " 读不出来", text.error());
}

namespace {

Status detachJSON(DetachPlan& plan, const std::string& path, const FileMap& original, const JsonFileRules& rules,
                  const JsonStrip& strip) {
  auto current = readCurrent(path, rules.label);
  if (!current) return std::unexpected(current.error());
  if (!*current || trimSpace(**current).empty()) return {};
  const std::string& text = **current;
  auto value = parseAs(text, rules);
  if (!value) return std::unexpected(value.error());

  const std::string* before = originalText(original, path);
  const std::optional<Json> old = originalValue(before, rules);
  const Json unstripped = *value;
  strip(*value, old ? &*old : nullptr);
  if (*value == unstripped) return {};  // nothing of the relay's in it: the file stays as it is
  if (before && sameAsOriginal(*value, text, *before, old)) {
    planText(plan, path, text, *before);
  } else if (!before && holdsNothing(*value) && extractJSONCComments(text).empty()) {
    plan.removed.push_back(path);
  } else {
    std::string rendered = renderJSON(*value);
    planText(plan, path, text, rules.keepsComments ? withLeadingComments(text, std::move(rendered)) : rendered);
  }
  return {};
}

}  // namespace

DetachStep detachJSONFile(std::string path, const FileMap& original, JsonFileRules rules, JsonStrip strip) {
  return [path = std::move(path), &original, rules = std::move(rules), strip = std::move(strip)](DetachPlan& plan) {
    return detachJSON(plan, path, original, rules, strip);
  };
}

const Json* memberOf(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const Json* memberAt(const Json* object, std::initializer_list<std::string_view> path) {
  for (std::string_view key : path) object = memberOf(object, key);
  return object;
}

Json* objectAt(Json& root, std::initializer_list<std::string_view> path) {
  Json* at = &root;
  for (std::string_view key : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at->is_object() ? at : nullptr;
}

JsonTest isText(std::string text) {
  return [text = std::move(text)](const Json& v) { return v.is_string() && v.get_ref<const std::string&>() == text; };
}

JsonTest startsWith(std::string prefix) {
  return [prefix = std::move(prefix)](const Json& v) {
    return v.is_string() && v.get_ref<const std::string&>().starts_with(prefix);
  };
}

void restoreMember(Json& object, const Json* originalObject, const std::string& key) {
  if (!object.is_object()) return;
  if (const Json* old = memberOf(originalObject, key)) object[key] = *old;
  else object.erase(key);
}

bool restoreIfOurs(Json& object, const Json* originalObject, const std::string& key, const JsonTest& ours) {
  const Json* now = memberOf(&object, key);
  if (!now || !ours(*now)) return false;
  restoreMember(object, originalObject, key);
  return true;
}

bool eraseMembers(Json& object, const std::function<bool(const std::string&)>& ours) {
  if (!object.is_object()) return false;
  bool any = false;
  for (auto it = object.begin(); it != object.end();) {
    if (!ours(it.key())) {
      ++it;
      continue;
    }
    it = object.erase(it);
    any = true;
  }
  return any;
}

std::optional<Json> stripItems(const Json& current, const Json* original, const JsonTest& ours,
                               const JsonTest& kept) {
  if (!current.is_array() || std::ranges::none_of(current, ours)) return current;
  Json rest = Json::array();
  for (const Json& item : current)
    if (!ours(item)) rest.push_back(item);
  Json keptOfOriginal = Json::array();
  if (original && original->is_array())
    for (const Json& item : *original)
      if (!ours(item) && (!kept || kept(item))) keptOfOriginal.push_back(item);
  if (rest != keptOfOriginal) return rest;
  if (original) return *original;
  return std::nullopt;
}

bool isObjectRecord(const Json& record) { return record.is_object(); }

bool stripRecordsRoot(Json& root, const Json* original, const JsonTest& ours) {
  if (!root.is_array()) return false;
  const Json* old = original && original->is_array() ? original : nullptr;
  root = stripItems(root, old, ours, isObjectRecord).value_or(Json::array());
  return true;
}

bool stripListMember(Json& object, const Json* originalObject, const std::string& key, const JsonTest& ours,
                     const JsonTest& kept) {
  const Json* now = memberOf(&object, key);
  if (!now || !now->is_array() || std::ranges::none_of(*now, ours)) return false;
  if (auto list = stripItems(*now, memberOf(originalObject, key), ours, kept)) object[key] = std::move(*list);
  else object.erase(key);
  return true;
}

void pruneEmpty(Json& root, const Json* original, std::initializer_list<std::string> path) {
  const std::vector<std::string> keys(path);
  for (size_t depth = keys.size(); depth-- > 0;) {
    Json* parent = &root;
    const Json* oldParent = original;
    for (size_t i = 0; parent && i < depth; ++i) {
      auto it = parent->is_object() ? parent->find(keys[i]) : parent->end();
      parent = it != parent->end() ? &*it : nullptr;
      oldParent = memberOf(oldParent, keys[i]);
    }
    const Json* now = parent ? memberOf(parent, keys[depth]) : nullptr;
    if (!now || !(now->is_object() || now->is_array()) || !now->empty()) continue;
    const Json* old = memberOf(oldParent, keys[depth]);
    if (!old || old->type() != now->type()) restoreMember(*parent, oldParent, keys[depth]);
  }
}

}  // namespace velto
