// Builds node trees from tokens and hands every comment to a node: comment
// lines before an entry become its head comment, comment lines at the end of
// a block collection (indented at least as far as its entries) its foot
// comment, and a comment that ends a line the line comment of the node there.
#include <iterator>
#include <map>
#include <new>

#include "formats/yaml/arena.hpp"
#include "formats/yaml/scanner_impl.hpp"
#include "formats/yaml/yaml.hpp"

namespace velto {
namespace {

using yaml::CommentLine;
using yaml::Mark;
using yaml::Tok;
using yaml::Token;

struct ParseFailure {
  Mark mark;
  std::string reason;
};

constexpr int maxDepth = 500;
constexpr std::string_view coreTagPrefix = "tag:yaml.org,2002:";

// Tokens are taken from the scanner one by one; a token seen through peek()
// is valid until the next peek() or next(), so what outlives that is copied.
class Parser {
 public:
  Parser(yaml::detail::Scanner& scanner, YamlArena& arena) : scan_(scanner), lines_(scanner.lines()), arena_(arena) {}

  std::vector<YamlNodePtr> stream() {
    expect(Tok::StreamStart, "缺少流开始");
    std::vector<YamlNodePtr> docs;
    bool bareAllowed = true;  // at the start and after "..."
    std::string carried;      // comments after "..." for the next document
    while (peek().type != Tok::StreamEnd) {
      if (peek().type == Tok::DocumentEnd) {
        std::string foot = takeBefore(peek().start.line);
        foot += lineLine(next());
        if (!docs.empty()) appendFoot(*docs.back(), foot);
        else carried += foot;
        bareAllowed = true;
        continue;
      }
      docs.push_back(document(bareAllowed, carried));
      carried.clear();
      bareAllowed = false;
      if (peek().type == Tok::DocumentEnd) {
        std::string foot = takeBefore(peek().start.line);
        foot += lineLine(next());
        appendFoot(*docs.back(), foot);
        bareAllowed = true;
      } else if (peek().type != Tok::DocumentStart && peek().type != Tok::StreamEnd) {
        fail(peek().start, "文档中有多余的内容");
      }
    }
    std::string rest = takeBefore(peek().start.line + 1) + carried;
    if (!docs.empty()) appendFoot(*docs.back(), rest);
    else if (!rest.empty()) leftover_ = rest;
    for (auto& doc : docs) {
      std::string foot = doc->footComment;
      trimTrailingBlankLines(foot);
      setText(doc->footComment, foot);
    }
    return docs;
  }

  std::string leftover_;  // comments of a stream without documents

 private:
  yaml::detail::Scanner& scan_;
  std::vector<CommentLine>& lines_;  // filled by the scanner as it goes
  YamlArena& arena_;
  size_t li_ = 0;
  int depth_ = 0;
  std::string flowHead_;  // a comment after "[" or "{" waits for the first item
  // The children of the collections being read, innermost last; each
  // collection takes its own from the top once it is complete.
  std::vector<YamlNodePtr> pending_;
  std::map<std::string, YamlNodePtr, std::less<>> anchors_;
  std::map<std::string, std::string, std::less<>> handles_;

  [[noreturn]] static void fail(const Mark& mark, std::string reason) { throw ParseFailure{mark, std::move(reason)}; }

  const Token& peek() { return scan_.peek(); }
  Token next() { return scan_.take(); }
  Token expect(Tok type, const char* reason) {
    if (peek().type != type) fail(peek().start, reason);
    return next();
  }
  bool at(Tok type) { return peek().type == type; }

  YamlNodePtr make(YamlKind kind) { return YamlNodePtr(arena_.node(kind)); }
  void takeChildren(YamlNode& collection, size_t from) {
    auto first = pending_.begin() + static_cast<std::ptrdiff_t>(from);
    collection.content.assign(std::make_move_iterator(first), std::make_move_iterator(pending_.end()));
    pending_.erase(first, pending_.end());
  }
  void setText(YamlText& field, std::string_view text) { arena_.setText(field, text); }
  // Comments before a node's own: head comes first.
  void prependHead(YamlNode& node, const std::string& head) {
    if (head.empty()) return;
    if (node.headComment.empty()) setText(node.headComment, head);
    else setText(node.headComment, head + node.headComment);
  }

  // ---- comments ----
  static std::string lineLine(const Token& token) {
    return token.lineComment.empty() ? "" : std::string(token.lineComment) + "\n";
  }
  static void addLine(std::string& out, const CommentLine& line) {
    out += line.text;
    out += '\n';
  }

  std::string takeBefore(int line) {
    std::string out = std::move(flowHead_);
    flowHead_.clear();
    while (li_ < lines_.size() && lines_[li_].line < line) addLine(out, lines_[li_++]);
    forgetTakenLines();
    return out;
  }
  void forgetTakenLines() {
    if (li_ < 4096 || li_ * 2 < lines_.size()) return;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(li_));
    li_ = 0;
  }
  // Comment lines ending a block collection: those indented at least to its
  // column, with blank lines between them.
  std::string takeFoot(int column, int beforeLine) {
    size_t end = li_;
    for (size_t j = li_; j < lines_.size() && lines_[j].line < beforeLine; ++j) {
      if (lines_[j].column < 0) continue;
      if (lines_[j].column < column) break;
      end = j + 1;
    }
    std::string out;
    for (; li_ < end; ++li_) addLine(out, lines_[li_]);
    return out;
  }
  void appendFoot(YamlNode& node, const std::string& text) {
    if (text.empty()) return;
    setText(node.footComment, node.footComment + text);
  }
  void appendLine(YamlNode& node, std::string_view comment) {
    if (comment.empty()) return;
    if (node.lineComment.empty()) setText(node.lineComment, comment);
    else setText(node.lineComment, node.lineComment + " " + std::string(comment));
  }
  static void trimTrailingBlankLines(std::string& text) {
    while (text.size() >= 1 && text.back() == '\n' && (text.size() == 1 || text[text.size() - 2] == '\n'))
      text.pop_back();
  }

  // ---- documents ----
  YamlNodePtr document(bool bareAllowed, const std::string& carried) {
    YamlNodePtr doc = make(YamlKind::Document);
    std::string head = carried;
    anchors_.clear();
    handles_.clear();
    bool sawDirective = directives(head);
    if (at(Tok::DocumentStart)) {
      head += takeBefore(peek().start.line);
      Token start = next();
      doc->line = start.start.line + 1;
      doc->column = start.start.column + 1;
      setText(doc->lineComment, start.lineComment);
      setText(doc->headComment, head);
      Tok k = peek().type;
      if (k == Tok::DocumentStart || k == Tok::DocumentEnd || k == Tok::StreamEnd || k == Tok::VersionDirective ||
          k == Tok::TagDirective || k == Tok::ReservedDirective) {
        doc->content.push_back(emptyScalar(peek().start));
      } else {
        doc->content.push_back(node(true, false));
      }
    } else {
      if (sawDirective) fail(peek().start, "指令后缺少 '---'");
      if (!bareAllowed) fail(peek().start, "缺少文档开始标记 '---'");
      Mark first = peek().start;
      doc->line = first.line + 1;
      doc->column = first.column + 1;
      head += splitDocumentHead(first.line);
      setText(doc->headComment, head);
      doc->content.push_back(node(true, false));
    }
    return doc;
  }

  // Leading comment lines up to the last blank line describe the file, not
  // the first entry.
  std::string splitDocumentHead(int firstLine) {
    size_t lastBlank = li_;
    bool found = false;
    for (size_t j = li_; j < lines_.size() && lines_[j].line < firstLine; ++j)
      if (lines_[j].column < 0) {
        lastBlank = j;
        found = true;
      }
    if (!found) {
      std::string out = std::move(flowHead_);
      flowHead_.clear();
      return out;
    }
    return takeBefore(lines_[lastBlank].line + 1);
  }

  bool directives(std::string& head) {
    bool any = false, version = false;
    while (at(Tok::VersionDirective) || at(Tok::TagDirective) || at(Tok::ReservedDirective)) {
      head += takeBefore(peek().start.line);
      Token d = next();
      any = true;
      if (d.type == Tok::VersionDirective) {
        if (version) fail(d.start, "重复的 %YAML 指令");
        version = true;
        if (!d.value.starts_with("1.")) fail(d.start, "不支持的 YAML 版本");
      } else if (d.type == Tok::TagDirective) {
        if (handles_.contains(d.value)) fail(d.start, "重复的 %TAG 指令");
        handles_.emplace(d.value, d.suffix);
      }
      head += lineLine(d);
    }
    return any;
  }

  // ---- nodes ----
  struct DepthGuard {
    int& depth;
    DepthGuard(int& d, const Mark& mark) : depth(d) {
      if (++depth > maxDepth) fail(mark, "嵌套层数过多");
    }
    ~DepthGuard() { --depth; }
  };

  YamlNodePtr emptyScalar(const Mark& mark) {
    YamlNodePtr n = make(YamlKind::Scalar);
    n->line = mark.line + 1;
    n->column = mark.column + 1;
    return n;
  }

  static bool isBlockStart(Tok k) { return k == Tok::BlockMappingStart || k == Tok::BlockSequenceStart; }

  YamlNodePtr node(bool block, bool indentlessSequence) {
    Mark start = peek().start;
    DepthGuard guard(depth_, start);
    Tok firstType = peek().type;
    std::string head;
    bool startsBlock = block && (isBlockStart(firstType) || (indentlessSequence && firstType == Tok::BlockEntry));
    if (!startsBlock) head = takeBefore(start.line);
    if (firstType == Tok::Alias) {
      Token first = next();
      YamlNodePtr n = make(YamlKind::Alias);
      setText(n->value, first.value);
      n->line = first.start.line + 1;
      n->column = first.start.column + 1;
      auto it = anchors_.find(first.value);
      if (it == anchors_.end()) fail(first.start, "未定义的别名 *" + std::string(first.value));
      n->alias = it->second;
      setText(n->headComment, head);
      appendLine(*n, first.lineComment);
      return n;
    }
    std::string anchor, tag, propsComment;
    bool hasAnchor = false, hasTag = false;
    while (at(Tok::Anchor) || at(Tok::Tag)) {
      Token prop = next();
      if (prop.type == Tok::Anchor) {
        if (hasAnchor) fail(prop.start, "一个节点只能有一个锚点");
        hasAnchor = true;
        anchor = prop.value;
      } else {
        if (hasTag) fail(prop.start, "一个节点只能有一个标签");
        hasTag = true;
        tag = resolveTag(prop);
      }
      if (!prop.lineComment.empty()) {
        if (!propsComment.empty()) propsComment += ' ';
        propsComment += prop.lineComment;
      }
    }
    YamlNodePtr n = content(block, indentlessSequence, start, hasAnchor || hasTag);
    setText(n->anchor, anchor);
    setText(n->tag, tag);
    prependHead(*n, head);
    if (!propsComment.empty())
      setText(n->lineComment, n->lineComment.empty() ? propsComment : propsComment + " " + n->lineComment);
    if (n->line == 0) {
      n->line = start.line + 1;
      n->column = start.column + 1;
    }
    if (hasAnchor) anchors_[anchor] = n;
    return n;
  }

  YamlNodePtr content(bool block, bool indentlessSequence, const Mark& start, bool hasProps) {
    switch (peek().type) {
      case Tok::Scalar: {
        Token scalar = next();
        YamlNodePtr n = make(YamlKind::Scalar);
        n->style = scalar.style;
        setText(n->value, scalar.text());
        n->line = start.line + 1;
        n->column = start.column + 1;
        appendLine(*n, scalar.lineComment);
        return n;
      }
      case Tok::FlowSequenceStart: return flowSequence();
      case Tok::FlowMappingStart: return flowMapping();
      case Tok::BlockSequenceStart:
        if (block) return blockSequence();
        break;
      case Tok::BlockMappingStart:
        if (block) return blockMapping();
        break;
      case Tok::BlockEntry:
        if (block && indentlessSequence) return indentlessSeq();
        break;
      case Tok::Alias:
        if (hasProps) fail(peek().start, "别名不能带锚点或标签");
        break;
      default: break;
    }
    if (hasProps) return emptyScalar(peek().start);
    fail(peek().start, "此处缺少节点内容");
  }

  std::string resolveTag(const Token& tk) {
    std::string full;
    if (tk.value == "!<") {
      full = "";
    } else if (auto it = handles_.find(tk.value); it != handles_.end()) {
      full = it->second;
    } else if (tk.value == "!!") {
      full = coreTagPrefix;
    } else if (tk.value == "!") {
      full = "!";
    } else {
      fail(tk.start, "未定义的标签句柄 " + std::string(tk.value));
    }
    full += tk.suffix;
    if (full.starts_with(coreTagPrefix)) return "!!" + full.substr(coreTagPrefix.size());
    return full;
  }

  YamlNodePtr collection(YamlKind kind, const Mark& at, YamlStyle style) {
    YamlNodePtr n = make(kind);
    n->style = style;
    n->line = at.line + 1;
    n->column = at.column + 1;
    return n;
  }

  // The "- " entries of a block sequence; an entry is empty when the token
  // after its dash is one that emptyAfterDash accepts.
  template <class EmptyAfterDash>
  void readEntries(YamlNode& seq, EmptyAfterDash emptyAfterDash) {
    size_t from = pending_.size();
    while (at(Tok::BlockEntry)) {
      std::string head = takeBefore(peek().start.line);
      Token entry = next();
      YamlNodePtr item = emptyAfterDash() ? emptyScalar(entry.end) : node(true, false);
      prependHead(*item, head);
      appendLine(*item, entry.lineComment);
      pending_.push_back(std::move(item));
    }
    takeChildren(seq, from);
  }

  void setFoot(YamlNode& n, int column) {
    std::string foot = takeFoot(column, peek().start.line);
    if (!foot.empty()) setText(n.footComment, foot);
  }

  // ---- block collections ----
  YamlNodePtr blockSequence() {
    Mark start = next().start;
    auto seq = collection(YamlKind::Sequence, start, YamlStyle::Plain);
    readEntries(*seq, [this] { return at(Tok::BlockEntry) || at(Tok::BlockEnd); });
    if (!at(Tok::BlockEnd)) fail(peek().start, "块序列中应为 '- '");
    setFoot(*seq, start.column);
    next();
    return seq;
  }

  YamlNodePtr indentlessSeq() {
    Mark start = peek().start;
    auto seq = collection(YamlKind::Sequence, start, YamlStyle::Plain);
    readEntries(*seq, [this] {
      Tok k = peek().type;
      return k == Tok::BlockEntry || k == Tok::Key || k == Tok::Value || k == Tok::BlockEnd;
    });
    setFoot(*seq, start.column + 1);
    return seq;
  }

  YamlNodePtr blockMapping() {
    Mark start = next().start;
    auto map = collection(YamlKind::Mapping, start, YamlStyle::Plain);
    size_t from = pending_.size();
    for (;;) {
      Tok k = peek().type;
      if (k == Tok::BlockEnd) break;
      if (k != Tok::Key && k != Tok::Value) fail(peek().start, "块映射中应为键");
      YamlNodePtr key;
      std::string head = takeBefore(peek().start.line);
      if (k == Tok::Key) {
        Token keyToken = next();
        Tok after = peek().type;
        if (after == Tok::Key || after == Tok::Value || after == Tok::BlockEnd) key = emptyScalar(keyToken.end);
        else key = node(true, true);
        appendLine(*key, keyToken.lineComment);
      } else {
        key = emptyScalar(peek().start);
      }
      prependHead(*key, head);
      YamlNodePtr value;
      if (at(Tok::Value)) {
        Token valueToken = next();
        Tok after = peek().type;
        if (after == Tok::Key || after == Tok::Value || after == Tok::BlockEnd) value = emptyScalar(valueToken.end);
        else value = node(true, true);
        appendLine(*key, valueToken.lineComment);
      } else {
        value = emptyScalar(peek().start);
      }
      pending_.push_back(std::move(key));
      pending_.push_back(std::move(value));
    }
    takeChildren(*map, from);
    setFoot(*map, start.column);
    next();
    return map;
  }

  // ---- flow collections ----
  void openFlow(const Token& start) { flowHead_ += lineLine(start); }

  void closeFlow(YamlNode& n) {
    std::string foot = takeBefore(peek().start.line);
    Token end = next();
    appendFoot(n, foot);
    appendLine(n, end.lineComment);
  }

  // Between items: "," (its comment belongs to the item before it).
  void flowSeparator(size_t from, const char* reason) {
    if (!at(Tok::FlowEntry)) fail(peek().start, reason);
    Token comma = next();
    if (pending_.size() > from) appendLine(*pending_.back(), comma.lineComment);
  }

  YamlNodePtr flowSequence() {
    Token start = next();
    auto seq = collection(YamlKind::Sequence, start.start, YamlStyle::Flow);
    openFlow(start);
    size_t from = pending_.size();
    bool firstItem = true;
    while (!at(Tok::FlowSequenceEnd)) {
      if (!firstItem) {
        flowSeparator(from, "流式序列中应为 ',' 或 ']'");
        if (at(Tok::FlowSequenceEnd)) break;
      }
      firstItem = false;
      if (at(Tok::Key) || at(Tok::Value)) {
        pending_.push_back(singlePair(Tok::FlowSequenceEnd));
      } else {
        if (at(Tok::FlowEntry)) fail(peek().start, "流式序列中缺少项");
        pending_.push_back(node(false, false));
      }
    }
    takeChildren(*seq, from);
    closeFlow(*seq);
    return seq;
  }

  // "[a: b]": an item that is a one-pair mapping.
  YamlNodePtr singlePair(Tok end) {
    auto map = collection(YamlKind::Mapping, peek().start, YamlStyle::Flow);
    auto [key, value] = flowPair(end);
    map->content.reserve(2);
    map->content.push_back(std::move(key));
    map->content.push_back(std::move(value));
    return map;
  }

  std::pair<YamlNodePtr, YamlNodePtr> flowPair(Tok end) {
    YamlNodePtr key, value;
    std::string head = takeBefore(peek().start.line);
    auto isStop = [&](Tok k) { return k == Tok::Value || k == Tok::FlowEntry || k == end; };
    if (at(Tok::Key)) {
      Token keyToken = next();
      if (isStop(peek().type)) key = emptyScalar(keyToken.end);
      else key = node(false, false);
      appendLine(*key, keyToken.lineComment);
    } else if (at(Tok::Value)) {
      key = emptyScalar(peek().start);
    } else {
      key = node(false, false);
    }
    prependHead(*key, head);
    if (at(Tok::Value)) {
      Token valueToken = next();
      if (at(Tok::FlowEntry) || at(end)) value = emptyScalar(valueToken.end);
      else value = node(false, false);
      appendLine(*key, valueToken.lineComment);
    } else {
      value = emptyScalar(peek().start);
    }
    return {std::move(key), std::move(value)};
  }

  YamlNodePtr flowMapping() {
    Token start = next();
    auto map = collection(YamlKind::Mapping, start.start, YamlStyle::Flow);
    openFlow(start);
    size_t from = pending_.size();
    bool firstItem = true;
    while (!at(Tok::FlowMappingEnd)) {
      if (!firstItem) {
        flowSeparator(from, "流式映射中应为 ',' 或 '}'");
        if (at(Tok::FlowMappingEnd)) break;
      }
      firstItem = false;
      if (at(Tok::FlowEntry)) fail(peek().start, "流式映射中缺少项");
      auto [key, value] = flowPair(Tok::FlowMappingEnd);
      pending_.push_back(std::move(key));
      pending_.push_back(std::move(value));
    }
    takeChildren(*map, from);
    closeFlow(*map);
    return map;
  }
};

Result<std::vector<YamlNodePtr>> parseAll(std::string_view text, std::string* leftover) {
  try {
    YamlArenaHold hold;
    yaml::detail::Scanner scanner(text);
    Parser parser(scanner, *hold.arena);
    auto docs = parser.stream();
    if (leftover) *leftover = parser.leftover_;
    return docs;
  } catch (const yaml::detail::ScanFailure& failure) {
    return velto::fail(yaml::positionError(failure.mark, failure.reason));
  } catch (const ParseFailure& failure) {
    return velto::fail(yaml::positionError(failure.mark, failure.reason));
  } catch (const std::bad_alloc&) {
    return velto::fail("YAML 文本过大，内存不足");
  }
}

}  // namespace

Result<std::vector<YamlNodePtr>> parseYAMLStream(std::string_view text) { return parseAll(text, nullptr); }

Result<YamlNodePtr> parseYAML(std::string_view text) {
  std::string leftover;
  auto docs = parseAll(text, &leftover);
  if (!docs) return std::unexpected(docs.error());
  if (docs->size() > 1) return fail("文件包含 " + std::to_string(docs->size()) + " 个 YAML 文档，只能处理一个");
  if (docs->empty()) {
    auto doc = yamlDocument(nullptr);
    while (leftover.ends_with("\n\n")) leftover.pop_back();
    if (leftover == "\n") leftover.clear();
    doc->headComment = leftover;
    return doc;
  }
  return docs->front();
}

}  // namespace velto
