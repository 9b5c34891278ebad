#pragma once
// Turns YAML text into tokens. Comments are not tokens: a comment that ends a
// line with content is stored on the last token of that line; whole-line
// comments and blank lines go to a side list, in line order, for the parser
// to hand out as head and foot comments.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/yaml/node.hpp"
#include "platform/error.hpp"

namespace velto::yaml {

struct Mark {
  size_t index = 0;
  int line = 0;    // 0-based
  int column = 0;  // 0-based, in characters
};

enum class Tok {
  StreamStart, StreamEnd, VersionDirective, TagDirective, ReservedDirective,
  DocumentStart, DocumentEnd, BlockSequenceStart, BlockMappingStart, BlockEnd,
  FlowSequenceStart, FlowSequenceEnd, FlowMappingStart, FlowMappingEnd,
  BlockEntry, FlowEntry, Key, Value, Alias, Anchor, Tag, Scalar
};

struct Token {
  Tok type = Tok::StreamStart;
  Mark start, end;
  std::string value;   // scalar text, anchor/alias name, tag handle, directive name
  std::string suffix;  // tag suffix, tag directive prefix
  YamlStyle style = YamlStyle::Plain;
  std::string lineComment;
  std::string_view source;  // a plain scalar's text when it stands in the input as it is (value is then empty)

  std::string_view text() const { return source.data() ? source : std::string_view(value); }
};

struct CommentLine {
  int line = 0;
  int column = -1;   // -1 for a blank line
  std::string text;  // "" for a blank line
};

struct Scanned {
  std::vector<Token> tokens;
  std::vector<CommentLine> lines;
};

// Error text: "第 L 行第 C 列：reason" (1-based).
std::string positionError(const Mark& mark, std::string_view reason);

Result<Scanned> scan(std::string_view text);

}  // namespace velto::yaml
