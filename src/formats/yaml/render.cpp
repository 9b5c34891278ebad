// Rendering with a read-back check: the text handed out must read back to
// the data of the tree it came from, or it is not handed out at all.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/yaml/resolve.hpp"
#include "formats/yaml/writer.hpp"
#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

const char* kindName(YamlKind kind) {
  switch (kind) {
    case YamlKind::Document: return "文档";
    case YamlKind::Mapping: return "映射";
    case YamlKind::Sequence: return "序列";
    case YamlKind::Scalar: return "标量";
    case YamlKind::Alias: return "别名";
  }
  return "";
}

// Whether the tree holds an alias anywhere (walked without recursion: the
// tree may nest deeper than the stack allows).
bool holdsAlias(const YamlNode* root) {
  std::vector<const YamlNode*> left{root};
  while (!left.empty()) {
    const YamlNode* node = left.back();
    left.pop_back();
    if (!node) continue;
    if (node->kind == YamlKind::Alias) return true;
    for (const auto& child : node->content) left.push_back(child.get());
  }
  return false;
}

class Comparer {
 public:
  // Without aliases in the first tree nothing asks for the pairs met, and a
  // catalogue's tree would list hundreds of thousands of them.
  explicit Comparer(bool aliases) : aliases_(aliases) {}

  Status same(const YamlNode* a, const YamlNode* b) {
    static const YamlNode nullNode;
    if (!a) a = &nullNode;
    if (!b) b = &nullNode;
    if (a->kind == YamlKind::Document || b->kind == YamlKind::Document) {
      if (a->content.size() > 1 || b->content.size() > 1) return fail("一个文档只能有一个根节点");
      auto rootA = a->kind == YamlKind::Document ? (a->content.empty() ? nullptr : a->content.front().get()) : a;
      auto rootB = b->kind == YamlKind::Document ? (b->content.empty() ? nullptr : b->content.front().get()) : b;
      if (rootA == a && rootB == b) return fail("文档结构不同");
      return same(rootA, rootB);
    }
    if (++depth_ > 10000) return fail("嵌套层数过多");
    auto done = [&](Status s) {
      --depth_;
      return s;
    };
    see(a, b);
    if (a->kind != b->kind)
      return done(differ(b, std::string("应为") + kindName(a->kind) + "，读回的是" + kindName(b->kind)));
    if (a->kind == YamlKind::Alias) {
      const YamlNode* target = a->alias ? counterpart(a->alias.get()) : nullptr;
      if (!target || target != b->alias.get()) return done(differ(b, "别名指向不同"));
      return done({});
    }
    std::string_view tagA = yaml::resolvedTag(*a), tagB = yaml::resolvedTag(*b);
    if (tagA != tagB) return done(differ(b, "类型 " + std::string(tagA) + " 读回为 " + std::string(tagB)));
    if (a->kind == YamlKind::Scalar) {
      if (tagA != "!!null" && a->value != b->value) return done(differ(b, "值不同"));
      return done({});
    }
    if (a->content.size() != b->content.size()) return done(differ(b, "元素个数不同"));
    for (size_t i = 0; i < a->content.size(); ++i) {
      auto s = same(a->content[i].get(), b->content[i].get());
      if (!s) return done(s);
    }
    return done({});
  }

 private:
  // Every node of a met so far with the node of b it was compared with, the
  // later meeting counting. Only aliases ask, and most trees have none: the
  // pairs are listed in order and indexed the first time an alias asks.
  std::vector<std::pair<const YamlNode*, const YamlNode*>> met_;
  std::unordered_map<const YamlNode*, const YamlNode*> index_;
  bool indexed_ = false;
  int depth_ = 0;
  const bool aliases_;

  void see(const YamlNode* a, const YamlNode* b) {
    if (!aliases_) return;
    if (indexed_) index_[a] = b;
    else met_.emplace_back(a, b);
  }
  const YamlNode* counterpart(const YamlNode* a) {
    if (!indexed_) {
      for (const auto& [x, y] : met_) index_[x] = y;
      met_ = {};
      indexed_ = true;
    }
    auto it = index_.find(a);
    return it == index_.end() ? nullptr : it->second;
  }

  static Status differ(const YamlNode* b, const std::string& what) {
    return fail("第 " + std::to_string(b->line) + " 行：" + what);
  }
};

YamlNodePtr asDocument(const YamlNodePtr& node) {
  if (node && node->kind == YamlKind::Document) return node;
  return yamlDocument(node);
}

Status readsBack(const YamlNodePtr& doc, const std::string& text) {
  auto back = parseYAMLStream(text);
  if (!back) return std::unexpected(back.error());
  if (back->size() > 1) return fail("读回了多个文档");
  YamlNodePtr other = back->empty() ? asDocument(nullptr) : back->front();
  return yamlSameData(doc, other);
}

// The writer's text when it reads back to the document's data; otherwise
// the text with every styled scalar double-quoted, when that one does.
Result<std::string> checked(const YamlNodePtr& doc, std::string text) {
  auto check = readsBack(doc, text);
  if (check) return text;
  std::string plain = yaml::writeDocument(*doc, true);
  if (readsBack(doc, plain)) return plain;
  return wrapError("YAML 写出结果读回后与原数据不一致", check.error());
}

}  // namespace

Status yamlSameData(const YamlNodePtr& a, const YamlNodePtr& b) {
  return Comparer(holdsAlias(a.get())).same(a.get(), b.get());
}

std::string writeYAML(const YamlNodePtr& node) { return yaml::writeDocument(*asDocument(node), false); }

Result<std::string> renderYAML(const YamlNodePtr& node) {
  YamlNodePtr doc = asDocument(node);
  std::string text = yaml::writeDocument(*doc, false);
  // A text grown by doubling can hold twice its size; it is fitted before the
  // read-back puts a second tree beside the first.
  text.shrink_to_fit();
  return checked(doc, std::move(text));
}

Status yamlWritesBack(const YamlNodePtr& node, std::string_view source) {
  YamlNodePtr doc = asDocument(node);
  std::string text = yaml::writeDocument(*doc, false);
  if (text == source) return {};
  auto rendered = checked(doc, std::move(text));
  if (!rendered) return std::unexpected(rendered.error());
  return {};
}

}  // namespace velto
