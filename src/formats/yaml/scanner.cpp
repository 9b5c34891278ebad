/*
 * Implements the structural half of the YAML tokenizer. run pulls tokens through take until the
 * stream end, then moves out the comment lines and the text store. fetchNextToken skips whitespace
 * and comments, expires stale simple keys and closes dedented block levels, then dispatches on the
 * current character to a fetch method. Simple-key candidates are kept per flow level; when a ':'
 * arrives, fetchValue inserts a Key token (and possibly a BlockMappingStart) back at the saved
 * token number. Decoded texts go into TextStore blocks so token views stay valid, and scan turns a
 * thrown ScanFailure or bad_alloc into a failed Result.
 */
#include "formats/yaml/scanner.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "formats/yaml/scanner_impl.hpp"

namespace velto::yaml {

namespace detail {

// take keeps returning the StreamEnd token without removing it, so the loop stops after pushing it
// once. lines_ and texts_ are moved only after the last take, because fetching tokens still
// appends to them.
Scanned Scanner::run() {
  Scanned out;
  for (;;) {
    Token token = take();
    bool end = token.type == Tok::StreamEnd;
    out.tokens.push_back(std::move(token));
    if (end) break;
  }
  out.lines = std::move(lines_);
  out.texts = std::move(texts_);
  return out;
}

// ---- simple keys ----
// Keys deeper in the stack were saved earlier, so the stale ones form the
// bottom of the stack; settled_ counts the bottom entries known to be dead.
void Scanner::staleSimpleKeys() {
  // decreaseFlowLevel pops entries, so settled_ can exceed the stack size and is clamped first.
  settled_ = std::min(settled_, simpleKeys_.size());
  for (size_t i = settled_; i < simpleKeys_.size(); ++i) {
    auto& key = simpleKeys_[i];
    if (key.possible) {
      if (key.mark.line == m_.line && key.mark.index + 1024 >= m_.index) break;
      // A required key that expires means a line that had to be a mapping key never got its ':';
      // this is an error, not a silent drop.
      if (key.required) errorAt(key.mark, "找不到预期的 ':'");
      key.possible = false;
    }
    // settled_ grows only across an unbroken run of dead entries from the bottom, so a dead entry
    // above a live one is checked again next time.
    if (i == settled_) ++settled_;
  }
}

void Scanner::saveSimpleKey() {
  // Required when in block context and starting exactly at the current indentation column, where
  // only a mapping key can begin.
  bool required = flowLevel_ == 0 && indent_ == m_.column;
  if (simpleKeyAllowed_) {
    // The top entry is about to be replaced, so it cannot stay counted as settled.
    settled_ = std::min(settled_, simpleKeys_.size() - 1);
    removeSimpleKey();
    // tokenNumber is absolute: taken_ plus the queued count is the number the next pushed token
    // will get, which is where a Key would be inserted.
    simpleKeys_.back() = SimpleKey{true, required, taken_ + tokens_.size(), m_};
  }
}

// ---- indentation ----
void Scanner::rollIndent(int column, size_t number, Tok type, Mark mark, bool insert) {
  // Indentation is ignored inside flow collections.
  if (flowLevel_ > 0) return;
  if (indent_ < column) {
    checkNoTabBefore(mark);
    // The old indent is stacked so unrollIndent can restore it. Block depth is bounded by the same
    // constant as flow nesting.
    indents_.push_back(indent_);
    if (indents_.size() > static_cast<size_t>(maxFlowDepth)) error("嵌套层数过多");
    indent_ = column;
    Token token = makeToken(type, mark, mark);
    // With insert, the start token goes at absolute number `number`, before tokens already queued
    // for a simple key; otherwise it goes at the queue end.
    if (insert) insertAt(number, std::move(token));
    else append(std::move(token));
  }
}

void Scanner::unrollIndent(int column) {
  if (flowLevel_ > 0) return;
  // One BlockEnd per level deeper than column. A column of -1 closes every level, because the
  // bottom saved indent is the initial -1.
  while (indent_ > column) {
    append(makeToken(Tok::BlockEnd, m_, m_));
    indent_ = indents_.back();
    indents_.pop_back();
  }
}

// ---- dispatch ----
void Scanner::fetchStreamStart() {
  indent_ = -1;
  // This bottom simple-key entry serves block context; increaseFlowLevel pushes one more entry per
  // flow level.
  simpleKeys_.push_back({});
  simpleKeyAllowed_ = true;
  push(Tok::StreamStart, m_, m_);
  lastContentLine_ = -1;
}

void Scanner::fetchNextToken() {
  scanToNextToken();
  staleSimpleKeys();
  // Unrolling before dispatch makes a dedented line emit its BlockEnd tokens ahead of its own
  // first token.
  unrollIndent(m_.column);
  if (eof()) return fetchStreamEnd();
  char c = at();
  // Directives and document markers count only at column 0, and isDocumentMarker also requires a
  // blank or the end after the three characters.
  if (m_.column == 0 && c == '%') return fetchDirective();
  if (m_.column == 0 && isDocumentMarker('-')) return fetchDocumentIndicator(Tok::DocumentStart);
  if (m_.column == 0 && isDocumentMarker('.')) return fetchDocumentIndicator(Tok::DocumentEnd);
  checkFlowIndent();
  if (c == '[') return fetchFlowCollectionStart(Tok::FlowSequenceStart);
  if (c == '{') return fetchFlowCollectionStart(Tok::FlowMappingStart);
  if (c == ']') return fetchFlowCollectionEnd(Tok::FlowSequenceEnd);
  if (c == '}') return fetchFlowCollectionEnd(Tok::FlowMappingEnd);
  if (c == ',') return fetchFlowEntry();
  // '-', '?' and ':' are indicators only when followed by a blank or the end; otherwise text such
  // as '-1' falls through to startsPlain.
  if (c == '-' && isBlankZ(1)) return fetchBlockEntry();
  if (c == '?' && isBlankZ(1)) return fetchKey();
  // In flow context ':' is also a value indicator before a flow indicator, or right after a quoted
  // scalar or closing bracket, as in {"a":1}.
  if (c == ':' && (isBlankZ(1) || (flowLevel_ > 0 && (isFlowIndicator(at(1)) || adjacentValue()))))
    return fetchValue();
  if (c == '*') return fetchAnchor(Tok::Alias);
  if (c == '&') return fetchAnchor(Tok::Anchor);
  if (c == '!') return fetchTag();
  // Outside block context '|' and '>' reach startsPlain, which rejects them because they are in
  // its indicator list.
  if (c == '|' && flowLevel_ == 0) return fetchBlockScalar(true);
  if (c == '>' && flowLevel_ == 0) return fetchBlockScalar(false);
  if (c == '\'') return fetchFlowScalar(true);
  if (c == '"') return fetchFlowScalar(false);
  if (startsPlain()) return fetchPlainScalar();
  error("无法识别的字符");
}

bool Scanner::startsPlain() const {
  char c = at();
  if (isBlankZ()) return false;
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  // Any character outside this list starts a plain scalar. Of the listed ones, only '-', '?' and
  // ':' can start one, and only when the next character is not blank and, in flow context, not a
  // flow indicator.
  if (indicators.find(c) == std::string_view::npos) return true;
  if (c == '-' || c == '?' || c == ':') {
    if (isBlankZ(1)) return false;
    return !(flowLevel_ > 0 && isFlowIndicator(at(1)));
  }
  return false;
}

// Lines inside a flow collection are indented (with spaces) past the block around it.
void Scanner::checkFlowIndent() {
  // Only the first token on a line inside a flow collection is checked.
  if (flowLevel_ == 0 || !lineStartsHere()) return;
  size_t i = m_.index;
  while (i > 0 && (in_[i - 1] == ' ' || in_[i - 1] == '\t')) --i;
  int spaces = 0;
  while (i + static_cast<size_t>(spaces) < m_.index && in_[i + static_cast<size_t>(spaces)] == ' ') ++spaces;
  // Example: indent_ 2 and a continuation line with two spaces gives 2 <= 2, an error; three
  // spaces pass.
  if (spaces <= indent_) error("流式集合的续行缩进不足");
}

void Scanner::scanToNextToken() {
  for (;;) {
    // Taken before skipping, so a line is recorded as blank only when scanning began at its column
    // 0.
    bool lineStart = m_.column == 0;
    skipSpaces(true);
    if (at() == '#') {
      // A '#' that directly follows content, as in 'a#b', is an error here; at the text start or
      // at a line start it needs no blank.
      if (m_.index > 0 && !lineStartsHere() && !isBlankBefore()) error("注释前必须有空白");
      readComment();
    }
    if (!isBreak()) break;
    // Blank lines get a CommentLine with column -1, unless readComment has just recorded a comment
    // for this line.
    if (lineStart && lineStartsHere() && !lineHasComment()) lines_.push_back(CommentLine{m_.line, -1, {}});
    skipLine();
    // In block context each new line may start a simple key; in flow context the flag stays as the
    // last indicator set it.
    if (flowLevel_ == 0) simpleKeyAllowed_ = true;
  }
}

void Scanner::readComment() {
  Mark start = m_;
  while (!isBreakZ()) {
    size_t i = m_.index;
    while (i < in_.size() && static_cast<unsigned char>(in_[i]) < 0x80 && in_[i] != '\n' && in_[i] != '\r') ++i;
    if (i == m_.index) skip();
    else advanceASCII(i - m_.index);
  }
  std::string_view text = since(start);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Trailing when text precedes the comment on its line, a token besides StreamStart has been
  // made, one is still queued, and the last pushed token ended on this line; otherwise it is a
  // standalone comment line.
  bool trailing = !lineStartsAt(start.index) && produced_ > 1 && !tokens_.empty() && lastContentLine_ == start.line;
  if (trailing) {
    auto& lc = tokens_.back().lineComment;
    // A second trailing comment on the same token is joined to the first with a space and stored
    // as new text.
    lc = lc.empty() ? text : texts_.keep(std::string(lc) + " " + std::string(text));
  } else {
    lines_.push_back(CommentLine{start.line, start.column, text});
  }
}

void Scanner::fetchStreamEnd() {
  // An unterminated last line is closed so StreamEnd sits at column 0 of the next line.
  if (m_.column != 0) {
    m_.column = 0;
    ++m_.line;
  }
  unrollIndent(-1);
  // A required key still pending here raises the missing ':' error.
  removeSimpleKey();
  simpleKeyAllowed_ = false;
  push(Tok::StreamEnd, m_, m_);
  streamEnded_ = true;
}

void Scanner::fetchDocumentIndicator(Tok type) {
  unrollIndent(-1);
  removeSimpleKey();
  simpleKeyAllowed_ = false;
  Mark start = m_;
  skip();
  skip();
  skip();
  push(type, start, m_);
  // Only '...' must end its line, with an optional comment; '---' may be followed by content on
  // the same line.
  if (type == Tok::DocumentEnd) requireLineEnd("文档结束标记后不能有内容");
}

void Scanner::fetchFlowCollectionStart(Tok type) {
  // A flow collection can itself be a simple key, so its position is saved before the new level's
  // key entry is pushed.
  saveSimpleKey();
  increaseFlowLevel();
  simpleKeyAllowed_ = true;
  Mark start = m_;
  skip();
  push(type, start, m_);
}

void Scanner::fetchFlowCollectionEnd(Tok type) {
  if (flowLevel_ == 0) error("多余的流式集合结束符");
  // The closing level's key slot is checked and cleared before decreaseFlowLevel pops it.
  removeSimpleKey();
  decreaseFlowLevel();
  simpleKeyAllowed_ = false;
  Mark start = m_;
  skip();
  push(type, start, m_);
}

void Scanner::fetchFlowEntry() {
  if (flowLevel_ == 0) error("块结构中不能出现 ','");
  removeSimpleKey();
  simpleKeyAllowed_ = true;
  Mark start = m_;
  skip();
  push(Tok::FlowEntry, start, m_);
}

void Scanner::fetchBlockEntry() {
  if (flowLevel_ == 0) {
    // A sequence entry is only allowed where a simple key could start, which rejects a dash right
    // after a simple key's ':' on the same line.
    if (!simpleKeyAllowed_) error("此处不允许出现序列项");
    // Opens a block sequence only when the dash is deeper than the current indent; a dash at the
    // same column continues the existing sequence.
    rollIndent(m_.column, 0, Tok::BlockSequenceStart, m_, false);
  } else {
    error("流式集合中不能出现 '- '");
  }
  removeSimpleKey();
  simpleKeyAllowed_ = true;
  Mark start = m_;
  skip();
  push(Tok::BlockEntry, start, m_);
}

void Scanner::fetchKey() {
  if (flowLevel_ == 0) {
    if (!simpleKeyAllowed_) error("此处不允许出现映射键");
    rollIndent(m_.column, 0, Tok::BlockMappingStart, m_, false);
  }
  removeSimpleKey();
  // After an explicit '?' in block context a simple key may follow on the same line; in flow
  // context it may not.
  simpleKeyAllowed_ = flowLevel_ == 0;
  Mark start = m_;
  skip();
  push(Tok::Key, start, m_);
}

void Scanner::fetchValue() {
  auto& key = simpleKeys_.back();
  if (key.possible) {
    // Key goes before the scalar saved as the key. If that scalar opens a deeper mapping,
    // BlockMappingStart is inserted at the same number, landing before Key.
    insertAt(key.tokenNumber, makeToken(Tok::Key, key.mark, key.mark));
    rollIndent(key.mark.column, key.tokenNumber, Tok::BlockMappingStart, key.mark, true);
    key.possible = false;
    // The value of a simple key may not start another simple key on the same line.
    simpleKeyAllowed_ = false;
  } else {
    if (flowLevel_ == 0) {
      // A ':' with no pending key opens a mapping at the ':' column itself.
      if (!simpleKeyAllowed_) error("此处不允许出现映射值");
      rollIndent(m_.column, 0, Tok::BlockMappingStart, m_, false);
    }
    simpleKeyAllowed_ = flowLevel_ == 0;
  }
  Mark start = m_;
  skip();
  push(Tok::Value, start, m_);
}

void Scanner::fetchAnchor(Tok type) {
  saveSimpleKey();
  simpleKeyAllowed_ = false;
  Mark start = m_;
  skip();
  Mark nameStart = m_;
  while (!isBlankZ() && !isFlowIndicator(at())) skip();
  std::string_view name = since(nameStart);
  if (name.empty()) errorAt(start, type == Tok::Alias ? "别名为空" : "锚点名为空");
  Token& token = push(type, start, m_);
  // The name is a view into the input, so it needs no copy in the store.
  token.value = name;
}

void Scanner::fetchTag() {
  saveSimpleKey();
  simpleKeyAllowed_ = false;
  Mark start = m_;
  std::string handle, suffix;
  // Verbatim form '!<...>': the whole URI between the brackets becomes the suffix and the handle
  // is '!<'.
  if (at(1) == '<') {
    skip();
    skip();
    suffix = scanTagURI(true, start);
    if (at() != '>') errorAt(start, "标签缺少 '>'");
    skip();
    handle = "";
    if (suffix.empty()) errorAt(start, "标签为空");
    handle = "!<";
  } else {
    handle = scanTagHandle(start, false);
    // A named handle such as '!e!' keeps the suffix scanned after it.
    if (handle.size() > 1 && handle.front() == '!' && handle.back() == '!') {
      suffix = scanTagURI(false, start);
    } else {
      // "!foo": the primary handle with suffix "foo"; a lone "!" has no suffix.
      suffix = scanTagURI(false, start);
      // Example: '!foo' scans handle '!foo' without a closing '!', which becomes handle '!' with
      // suffix 'foo'.
      suffix = handle.substr(1) + suffix;
      handle = "!";
    }
  }
  // A tag must be followed by a blank, the end, or in flow context a flow indicator.
  if (!isBlankZ() && !(flowLevel_ > 0 && isFlowIndicator(at()))) errorAt(start, "标签后缺少空白");
  Token& token = push(Tok::Tag, start, m_);
  // Handle and suffix are built strings, so they are copied into the store.
  token.value = texts_.keep(handle);
  token.suffix = texts_.keep(suffix);
}

std::string Scanner::scanTagHandle(const Mark& start, bool directive) {
  if (at() != '!') errorAt(start, "标签必须以 '!' 开头");
  std::string handle;
  read(handle);
  while (isWordChar(at())) read(handle);
  // A closing '!' makes a named handle. In a TAG directive, a handle without it is allowed only as
  // the lone '!'.
  if (at() == '!') read(handle);
  else if (directive && handle != "!") errorAt(start, "标签句柄必须以 '!' 结尾");
  return handle;
}

// verbatim: inside "!<...>", where '!' and flow indicators are plain characters.
std::string Scanner::scanTagURI(bool verbatim, const Mark& start) {
  static constexpr std::string_view uriChars = ";/?:@&=+$.%!~*'()_[],#";
  std::string out;
  for (;;) {
    char c = at();
    if (eof()) break;
    bool ok = isWordChar(c) || uriChars.find(c) != std::string_view::npos;
    // Outside the verbatim form, '!' and flow indicators end the URI.
    if (!verbatim && (isFlowIndicator(c) || c == '!')) ok = false;
    if (!ok) break;
    // A '%XX' escape is decoded into a single byte.
    if (c == '%') {
      out += decodeEscapedURI(start);
    } else {
      read(out);
    }
  }
  return out;
}

std::string Scanner::decodeEscapedURI(const Mark& start) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Example: '%2F' gives h 2 and l 15, so the byte is 47.
  int h = hex(at(1)), l = hex(at(2));
  if (h < 0 || l < 0 || eof(2)) errorAt(start, "标签中的 URI 转义无效");
  // The escape is three ASCII bytes, so index and column both move by three.
  m_.index += 3;
  m_.column += 3;
  return std::string(1, static_cast<char>(h * 16 + l));
}

void Scanner::scanDirective() {
  Mark start = m_;
  skip();
  std::string name;
  while (isWordChar(at())) read(name);
  if (name.empty()) errorAt(start, "指令名为空");
  if (!isBlankZ()) errorAt(start, "指令名后应为空白");
  // A YAML directive needs a version of digits with exactly one inner dot, such as '1.2'.
  if (name == "YAML") {
    while (isBlank()) skip();
    std::string version;
    while (!isBlankZ()) read(version);
    if (!validVersion(version)) errorAt(start, "YAML 版本号无效");
    push(Tok::VersionDirective, start, m_).value = texts_.keep(version);
    requireLineEnd("指令后不能有内容");
  } else if (name == "TAG") {
    while (isBlank()) skip();
    std::string handle = scanTagHandle(start, true);
    if (!isBlank()) errorAt(start, "TAG 指令缺少前缀");
    while (isBlank()) skip();
    std::string prefix = scanTagURI(true, start);
    if (prefix.empty() || !isBlankZ()) errorAt(start, "TAG 指令的前缀无效");
    Token& token = push(Tok::TagDirective, start, m_);
    token.value = texts_.keep(handle);
    token.suffix = texts_.keep(prefix);
    requireLineEnd("指令后不能有内容");
  } else {
    // Any other directive is kept by name only; its parameters are skipped up to the line end or a
    // '#' preceded by a blank.
    while (!isBreakZ()) {
      if (at() == '#' && isBlankBefore()) break;
      std::string skipped;
      read(skipped);
    }
    push(Tok::ReservedDirective, start, m_).value = texts_.keep(name);
    requireLineEnd("指令后不能有内容");
  }
}

}  // namespace detail

std::string_view TextStore::keep(std::string_view text) {
  // Empty text returns an empty view and allocates nothing.
  if (text.empty()) return {};
  if (text.size() > left_) {
    // A new block holds at least 16 KiB, or the whole text when it is larger. The rest of the old
    // block is left unused; earlier views stay valid because blocks never move.
    size_t size = std::max(text.size(), size_t{16} << 10);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    cur_ = blocks_.back().get();
    left_ = size;
  }
  char* at = cur_;
  std::copy(text.begin(), text.end(), at);
  cur_ += text.size();
  left_ -= text.size();
  return {at, text.size()};
}

using detail::ScanFailure;
using detail::Scanner;

std::string positionError(const Mark& mark, std::string_view reason) {
  // Marks are 0-based, so 1 is added to both line and column.
  return "第 " + std::to_string(mark.line + 1) + " 行第 " + std::to_string(mark.column + 1) + " 列：" + std::string(reason);
}

Result<Scanned> scan(std::string_view text) {
  try {
    // Scanner errors propagate as ScanFailure through run and become a failed Result here,
    // carrying the position of the failing mark.
    return Scanner(text).run();
  } catch (const ScanFailure& failure) {
    return fail(positionError(failure.mark, failure.reason));
  } catch (const std::bad_alloc&) {
    return fail("YAML 文本过大，内存不足");
  }
}

}  // namespace velto::yaml
