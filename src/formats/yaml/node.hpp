#pragma once
// The YAML node tree. Comments travel with the nodes they belong to so that a
// file can be read, edited in a few places and written back with the user's
// comments, key order and scalar styles intact.
#include <memory>
#include <string>
#include <vector>

namespace velto {

struct YamlNode;
using YamlNodePtr = std::shared_ptr<YamlNode>;

enum class YamlKind { Document, Sequence, Mapping, Scalar, Alias };

enum class YamlStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded, Flow };

struct YamlNode {
  YamlKind kind = YamlKind::Scalar;
  YamlStyle style = YamlStyle::Plain;  // Flow applies to collections only
  std::string tag;      // "" when resolved implicitly; "!!str", "!local" or a full tag URI
  std::string value;    // scalar text; the alias name for aliases
  std::string anchor;
  YamlNodePtr alias;    // target of an alias node
  std::vector<YamlNodePtr> content;
  // Comment texts. Head and foot comments hold whole lines, each ending in
  // "\n"; an empty line stands for a blank line kept in the file. The line
  // comment is one "# ..." text without a line break.
  std::string headComment;
  std::string lineComment;
  std::string footComment;
  int line = 0;    // 1-based; 0 for nodes made in code
  int column = 0;  // 1-based
};

YamlNodePtr yamlScalar(std::string value, std::string tag = "", YamlStyle style = YamlStyle::Plain);
YamlNodePtr yamlMapping();
YamlNodePtr yamlSequence();
YamlNodePtr yamlDocument(YamlNodePtr root);

// Deep copy; aliases inside the copy point at the copied anchors.
YamlNodePtr yamlClone(const YamlNodePtr& node);

}  // namespace velto
