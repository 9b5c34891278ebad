#pragma once
// Turns YAML text into tokens. Comments are not tokens: a comment that ends a
// line with content is stored on the last token of that line; whole-line
// comments and blank lines go to a side list, in line order, for the parser
// to hand out as head and foot comments.
#include <cstddef>
#include <memory>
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

// Texts of tokens and comment lines are views: into the input where it
// holds them as they are, otherwise into the scanner's TextStore. Both live
// as long as the read.
struct Token {
  Tok type = Tok::StreamStart;
  YamlStyle style = YamlStyle::Plain;
  Mark start, end;
  std::string_view value;   // scalar text, anchor/alias name, tag handle, directive name
  std::string_view suffix;  // tag suffix, tag directive prefix
  std::string_view lineComment;

  std::string_view text() const { return value; }
};

struct CommentLine {
  int line = 0;
  int column = -1;        // -1 for a blank line
  std::string_view text;  // "" for a blank line
};

// Texts that the input does not hold as they are (decoded scalars, joined
// comments), kept in blocks that never move until the store goes.
class TextStore {
 public:
  std::string_view keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
};

struct Scanned {
  std::vector<Token> tokens;
  std::vector<CommentLine> lines;
  TextStore texts;  // what tokens and lines view besides the input
};

// Error text: "第 L 行第 C 列：reason" (1-based).
std::string positionError(const Mark& mark, std::string_view reason);

Result<Scanned> scan(std::string_view text);

}  // namespace velto::yaml
