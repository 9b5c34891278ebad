// Taking the relay out of YAML files, edited as node trees.
#include <set>

#include "clients/detach_helpers.hpp"
#include "formats/text.hpp"

namespace velto {
namespace {

// Largest size_t, returned by keyIndex when the key is absent or the node is no mapping; callers
// compare against it before indexing.
constexpr size_t kNone = static_cast<size_t>(-1);

// Mapping content alternates key and value nodes, so the result is always an even index: for [a,
// 1, b, 2] and key b it is 2. The i + 1 bound ignores a trailing key with no value, and null key
// nodes are passed over.
size_t keyIndex(const YamlNodePtr& mapping, std::string_view key) {
  if (!mapping || mapping->kind != YamlKind::Mapping) return kNone;
  for (size_t i = 0; i + 1 < mapping->content.size(); i += 2)
    if (mapping->content[i] && mapping->content[i]->value == key) return i;
  return kNone;
}

// The comment lines of the tree (blank lines aside), aliases not followed.
void collectComments(const YamlNodePtr& node, std::multiset<std::string>& out) {
  if (!node) return;
  // Each comment field may span several lines; every non-blank line is trimmed and counted on its
  // own, repeats included.
  for (const YamlText* comment : {&node->headComment, &node->lineComment, &node->footComment}) {
    std::string_view text = *comment;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      if (std::string line = trimSpace(text.substr(start, end - start)); !line.empty()) out.insert(line);
      start = end + 1;
    }
  }
  for (const auto& child : node->content) collectComments(child, out);
}

std::multiset<std::string> commentsOf(const YamlNodePtr& doc) {
  std::multiset<std::string> out;
  collectComments(doc, out);
  return out;
}

// True when the data matches and each comment line of doc pairs with a distinct line of old, erase
// consuming one copy per match, so a line doc holds twice needs two in old; extra lines in old do
// not make it false.
bool sameAsOriginal(const YamlNodePtr& doc, const YamlNodePtr& old) {
  if (!old || !yamlSameData(doc, old)) return false;
  std::multiset<std::string> left = commentsOf(old);
  for (const auto& line : commentsOf(doc)) {
    auto it = left.find(line);
    if (it == left.end()) return false;
    left.erase(it);
  }
  return true;
}

bool holdsNothing(const YamlNodePtr& doc) {
  YamlNodePtr root = rootOf(doc);
  return (!root || root->content.empty()) && commentsOf(doc).empty();
}

// The original document, when it reads with the same rules.
YamlNodePtr originalDocument(const std::string* before, const YamlFileRules& rules) {
  // Missing text, a failed parse or another root kind all give null, so later steps see no usable
  // original.
  if (!before) return nullptr;
  auto doc = readYAMLDocument(*before, rules.invalid, rules.root);
  if (!doc) return nullptr;
  YamlNodePtr root = rootOf(*doc);
  return root && root->kind == rules.root ? *doc : nullptr;
}

// A comment that stood above a removed node moves above the node that follows it.
void keepHeadComment(const YamlNodePtr& removed, const YamlNodePtr& next, const YamlNodePtr& parent) {
  if (!removed || removed->headComment.empty()) return;
  // With no next node the comment goes in front of the parent's foot comment, so parent must be
  // non-null then.
  if (next) next->headComment = removed->headComment.str() + next->headComment.str();
  else parent->footComment = removed->headComment.str() + parent->footComment.str();
}

Status detachYAML(DetachPlan& plan, const std::string& path, const FileMap& original, const YamlFileRules& rules,
                  const YamlStrip& strip) {
  auto current = readCurrent(path, path);
  if (!current) return std::unexpected(current.error());
  if (!*current || trimSpace(**current).empty()) return {};
  auto doc = readYAMLDocument(**current, rules.invalid, rules.root);
  if (!doc) return std::unexpected(doc.error());
  YamlNodePtr root = rootOf(*doc);
  if (!root || root->kind != rules.root) return fail(rules.wrongRoot);

  const std::string* before = originalText(original, path);
  YamlNodePtr old = originalDocument(before, rules);
  // Rendered before stripping, to tell afterwards whether strip changed anything.
  const std::string unstripped = writeYAML(*doc);
  if (auto stripped = strip(root, old ? rootOf(old) : nullptr); !stripped) return stripped;
  if (writeYAML(*doc) == unstripped) return {};  // nothing of the relay's in it: the file stays as it is
  // Same data and comments as the original: the original text goes back verbatim with its
  // formatting; a file that did not exist before and now holds nothing is removed rather than
  // rewritten.
  if (before && sameAsOriginal(*doc, old)) {
    planText(plan, path, **current, *before);
  } else if (!before && holdsNothing(*doc)) {
    plan.removed.push_back(path);
  } else {
    auto text = renderYAML(*doc);
    if (!text) return std::unexpected(text.error());
    planText(plan, path, **current, std::move(*text));
  }
  return {};
}

}  // namespace

DetachStep detachYAMLFile(std::string path, const FileMap& original, YamlFileRules rules, YamlStrip strip) {
  // original is captured by reference, so the FileMap must outlive the returned step; the rest is
  // captured by value.
  return [path = std::move(path), &original, rules = std::move(rules), strip = std::move(strip)](DetachPlan& plan) {
    return detachYAML(plan, path, original, rules, strip);
  };
}

bool yamlDropPair(const YamlNodePtr& mapping, std::string_view key) {
  const size_t i = keyIndex(mapping, key);
  if (i == kNone) return false;
  auto& content = mapping->content;
  YamlNodePtr removed = content[i];
  // Key and value go together; afterwards content[i] is the next key, if any, which takes the
  // removed key's head comment.
  content.erase(content.begin() + static_cast<std::ptrdiff_t>(i), content.begin() + static_cast<std::ptrdiff_t>(i + 2));
  keepHeadComment(removed, i < content.size() ? content[i] : nullptr, mapping);
  return true;
}

// A key the original lacked is dropped; one present in both gets a clone of the original value
// while its key node stays; one missing now is reinserted as a cloned pair.
void yamlRestoreMember(const YamlNodePtr& mapping, const YamlNodePtr& originalMapping, std::string_view key) {
  const size_t from = keyIndex(originalMapping, key);
  if (from == kNone) {
    yamlDropPair(mapping, key);
    return;
  }
  const auto& old = originalMapping->content;
  if (size_t i = keyIndex(mapping, key); i != kNone) {
    mapping->content[i + 1] = yamlClone(old[from + 1]);
    return;
  }
  // Missing now: back after the nearest key that preceded it in the original.
  size_t at = 0;
  // Walks from the nearest earlier original key backwards; with none present, at stays 0 (the
  // front). Original [a,1,b,2,c,3], current [a,1,x,9], key c: b is absent, a is at 0, so at is 2,
  // giving [a,1,c,3,x,9].
  for (size_t k = from; k >= 2; k -= 2)
    if (size_t i = keyIndex(mapping, old[k - 2]->value); i != kNone) {
      at = i + 2;
      break;
    }
  auto& content = mapping->content;
  content.insert(content.begin() + static_cast<std::ptrdiff_t>(at), {yamlClone(old[from]), yamlClone(old[from + 1])});
}

void yamlPruneEmpty(const YamlNodePtr& mapping, const YamlNodePtr& originalMapping, std::string_view key) {
  YamlNodePtr now = yamlMapNode(mapping, key);
  // An empty container of the same kind in the original is kept; otherwise the original value
  // returns or the key goes.
  if (!now || (now->kind != YamlKind::Mapping && now->kind != YamlKind::Sequence) || !now->content.empty()) return;
  YamlNodePtr old = yamlMapNode(originalMapping, key);
  if (!old || old->kind != now->kind) yamlRestoreMember(mapping, originalMapping, key);
}

bool yamlDropItems(const YamlNodePtr& sequence, const std::function<bool(const YamlNodePtr&)>& ours) {
  if (!sequence || sequence->kind != YamlKind::Sequence) return false;
  auto& items = sequence->content;
  const size_t before = items.size();
  for (size_t i = 0; i < items.size();) {
    // A removal leaves i in place, since the next item has moved into that slot; only a kept item
    // advances it.
    if (!ours(items[i])) {
      ++i;
      continue;
    }
    YamlNodePtr removed = items[i];
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    keepHeadComment(removed, i < items.size() ? items[i] : nullptr, sequence);
  }
  return items.size() != before;
}

}  // namespace velto
