#pragma once
// The scanner's state, shared by scanner.cpp (structure, indicators, tags)
// and scanner_scalars.cpp (plain, quoted and block scalars).
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "formats/yaml/scanner.hpp"
#include "formats/yaml/text.hpp"

namespace velto::yaml::detail {

struct ScanFailure {
  Mark mark;
  std::string reason;
};

struct SimpleKey {
  bool possible = false;
  bool required = false;
  size_t tokenNumber = 0;
  Mark mark;
};

constexpr int maxFlowDepth = 1000;

// Every field given, so that the token is written field by field rather than cleared first.
inline Token makeToken(Tok type, const Mark& start, const Mark& end, YamlStyle style = YamlStyle::Plain) {
  return Token{type, style, start, end, {}, {}, {}};
}

// The tokens not yet handed out: a vector read from a moving head and
// compacted now and then, so that its memory is reused.
class TokenQueue {
 public:
  size_t size() const { return items_.size() - head_; }
  bool empty() const { return size() == 0; }
  Token& front() { return items_[head_]; }
  Token& back() { return items_.back(); }
  void push_back(Token token) { items_.push_back(std::move(token)); }
  void insert(size_t position, Token token) {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(head_ + position), std::move(token));
  }
  Token pop_front() {
    Token token = std::move(items_[head_++]);
    if (head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    } else if (head_ >= 64) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    return token;
  }

 private:
  std::vector<Token> items_;
  size_t head_ = 0;
};

// Tokens are made as the parser asks for them: the queue holds the next few,
// enough that a token is handed out only once nothing can be inserted before
// it (a simple key's KEY) and once the comment ending its line is attached.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : in_(text) {
    skipBOM();
    fetchStreamStart();
  }

  // The next token; valid until the next call of peek or take.
  const Token& peek() {
    while (!streamEnded_ && (tokens_.size() < 2 || headMayBecomeKey())) fetchNextToken();
    return tokens_.front();
  }
  // Hands out the next token; the stream end stays in place.
  Token take() {
    peek();
    if (tokens_.front().type == Tok::StreamEnd) return tokens_.front();
    ++taken_;
    return tokens_.pop_front();
  }
  // Comment and blank lines seen so far, in line order.
  std::vector<CommentLine>& lines() { return lines_; }

  Scanned run();

 private:
  bool headMayBecomeKey() const {
    for (const auto& key : simpleKeys_)
      if (key.possible && key.tokenNumber == taken_) return true;
    return false;
  }

 private:
  std::string_view in_;
  Mark m_;
  TokenQueue tokens_;
  size_t taken_ = 0;     // tokens handed out
  size_t produced_ = 0;  // tokens made
  Tok lastType_ = Tok::StreamStart;
  YamlStyle lastStyle_ = YamlStyle::Plain;
  std::vector<CommentLine> lines_;
  TextStore texts_;
  std::vector<int> indents_;
  int indent_ = -1;
  int flowLevel_ = 0;
  bool simpleKeyAllowed_ = false;
  std::vector<SimpleKey> simpleKeys_;
  size_t settled_ = 0;
  bool streamEnded_ = false;
  int lastContentLine_ = -1;  // last line that held a token

  [[noreturn]] void error(const std::string& reason) { throw ScanFailure{m_, reason}; }
  [[noreturn]] void errorAt(const Mark& mark, const std::string& reason) { throw ScanFailure{mark, reason}; }

  char at(size_t k = 0) const { return m_.index + k < in_.size() ? in_[m_.index + k] : '\0'; }
  bool eof(size_t k = 0) const { return m_.index + k >= in_.size(); }
  bool isBreak(size_t k = 0) const { char c = at(k); return !eof(k) && (c == '\n' || c == '\r'); }
  bool isBlank(size_t k = 0) const { char c = at(k); return !eof(k) && (c == ' ' || c == '\t'); }
  bool isBlankZ(size_t k = 0) const { return eof(k) || isBlank(k) || isBreak(k); }
  bool isBreakZ(size_t k = 0) const { return eof(k) || isBreak(k); }

  void skipBOM() {
    if (in_.starts_with("\xEF\xBB\xBF")) m_.index = 3;
  }

  // Bytes of the character at the mark; a byte that does not start a valid
  // UTF-8 sequence is a character of its own.
  size_t width() const {
    if (m_.index < in_.size() && static_cast<unsigned char>(in_[m_.index]) < 0x80) return 1;
    size_t i = m_.index;
    nextCodePoint(in_, i);
    return i - m_.index;
  }
  void skip() {
    m_.index += width();
    ++m_.column;
  }
  void skipLine() {
    if (at() == '\r' && at(1) == '\n') m_.index += 2;
    else m_.index += 1;
    ++m_.line;
    m_.column = 0;
  }
  void read(std::string& out) {
    size_t w = width();
    out.append(in_.substr(m_.index, w));
    m_.index += w;
    ++m_.column;
  }
  void readLine(std::string& out) {
    skipLine();
    out.push_back('\n');
  }
  // The input from a mark to here.
  std::string_view since(const Mark& start) const { return in_.substr(start.index, m_.index - start.index); }
  // Moves the mark over ASCII bytes that hold no line break.
  void advanceASCII(size_t bytes) {
    m_.index += bytes;
    m_.column += static_cast<int>(bytes);
  }
  // Moves the mark over a run of spaces (and tabs, when they count too).
  void skipSpaces(bool tabs) {
    size_t i = m_.index;
    while (i < in_.size() && (in_[i] == ' ' || (tabs && in_[i] == '\t'))) ++i;
    advanceASCII(i - m_.index);
  }

  Token& append(Token token) {
    lastType_ = token.type;
    lastStyle_ = token.style;
    ++produced_;
    tokens_.push_back(std::move(token));
    return tokens_.back();
  }
  Token& push(Tok type, Mark start, Mark end, YamlStyle style = YamlStyle::Plain) {
    lastContentLine_ = end.line;
    return append(makeToken(type, start, end, style));
  }
  // Inserts a token at an absolute token number that is still queued.
  void insertAt(size_t number, Token token) {
    ++produced_;
    tokens_.insert(number - taken_, std::move(token));
  }

  // ---- simple keys ----
  // Keys deeper in the stack were saved earlier, so the stale ones form the
  // bottom of the stack; settled_ counts the bottom entries known to be dead.
  void staleSimpleKeys();
  void saveSimpleKey();
  void removeSimpleKey() {
    auto& key = simpleKeys_.back();
    if (key.possible && key.required) errorAt(key.mark, "找不到预期的 ':'");
    key.possible = false;
  }
  void increaseFlowLevel() {
    simpleKeys_.push_back({});
    if (++flowLevel_ > maxFlowDepth) error("嵌套层数过多");
  }
  void decreaseFlowLevel() {
    if (flowLevel_ > 0) {
      --flowLevel_;
      simpleKeys_.pop_back();
    }
  }

  // ---- indentation ----
  void rollIndent(int column, size_t number, Tok type, Mark mark, bool insert);
  void unrollIndent(int column);

  // ---- dispatch ----
  void fetchStreamStart();

  void fetchNextToken();

  static bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

  // In flow context ':' right after a quoted scalar or a flow collection is a value indicator.
  bool adjacentValue() const {
    return (lastType_ == Tok::Scalar && (lastStyle_ == YamlStyle::SingleQuoted || lastStyle_ == YamlStyle::DoubleQuoted)) ||
           lastType_ == Tok::FlowSequenceEnd || lastType_ == Tok::FlowMappingEnd;
  }

  bool isDocumentMarker(char c) const { return at() == c && at(1) == c && at(2) == c && isBlankZ(3); }

  bool startsPlain() const;

  // Lines inside a flow collection are indented (with spaces) past the block around it.
  void checkFlowIndent();
  // A block collection never starts after a tab.
  void checkNoTabBefore(const Mark& mark) {
    for (size_t i = mark.index; i > 0 && (in_[i - 1] == ' ' || in_[i - 1] == '\t'); --i)
      if (in_[i - 1] == '\t') errorAt(mark, "缩进中不能使用制表符");
  }
  bool lineStartsHere() const {
    size_t i = m_.index;
    while (i > 0 && (in_[i - 1] == ' ' || in_[i - 1] == '\t')) --i;
    return i == 0 || in_[i - 1] == '\n' || in_[i - 1] == '\r';
  }

  void scanToNextToken();
  // Blank lines that a scalar consumed while looking for its end.
  void recordBlankLines(size_t count) {
    for (size_t k = count; k > 0; --k) lines_.push_back(CommentLine{m_.line - static_cast<int>(k), -1, {}});
  }
  bool isBlankBefore() const { return m_.index > 0 && (in_[m_.index - 1] == ' ' || in_[m_.index - 1] == '\t'); }
  bool lineHasComment() const { return !lines_.empty() && lines_.back().line == m_.line && lines_.back().column >= 0; }

  void readComment();
  bool lineStartsAt(size_t index) const {
    size_t i = index;
    while (i > 0 && (in_[i - 1] == ' ' || in_[i - 1] == '\t')) --i;
    return i == 0 || in_[i - 1] == '\n' || in_[i - 1] == '\r';
  }

  void fetchStreamEnd();

  void fetchDirective() {
    unrollIndent(-1);
    removeSimpleKey();
    simpleKeyAllowed_ = false;
    scanDirective();
  }

  void fetchDocumentIndicator(Tok type);

  void requireLineEnd(const char* reason) {
    while (isBlank()) skip();
    if (at() == '#') readComment();
    if (!isBreakZ()) error(reason);
  }

  void fetchFlowCollectionStart(Tok type);

  void fetchFlowCollectionEnd(Tok type);

  void fetchFlowEntry();

  void fetchBlockEntry();

  void fetchKey();

  void fetchValue();

  void fetchAnchor(Tok type);

  void fetchTag();

  std::string scanTagHandle(const Mark& start, bool directive);
  static bool isWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  }
  // verbatim: inside "!<...>", where '!' and flow indicators are plain characters.
  std::string scanTagURI(bool verbatim, const Mark& start);
  std::string decodeEscapedURI(const Mark& start);

  void scanDirective();
  static bool validVersion(const std::string& v) {
    auto dot = v.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == v.size()) return false;
    return std::all_of(v.begin(), v.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); }) &&
           v.find('.', dot + 1) == std::string::npos;
  }

  // ---- block scalars ----
  void fetchBlockScalar(bool literal) {
    removeSimpleKey();
    simpleKeyAllowed_ = true;
    scanBlockScalar(literal);
  }

  void scanBlockScalar(bool literal);

  void blockScalarBreaks(int& indent, std::string& breaks, const Mark& start, Mark& end, int parentIndent);

  // ---- quoted scalars ----
  void fetchFlowScalar(bool single) {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    scanFlowScalar(single);
  }

  void scanFlowScalar(bool single);
  // A quoted scalar on one line, in ASCII, without escapes: its text stands in the input as it is.
  bool scanSimpleQuoted(bool single, const Mark& start);

  // Continuation lines of a multi-line quoted scalar must be indented past the block.
  void checkQuotedIndent();

  void checkAfterQuoted();

  void readEscape(std::string& value);

  // ---- plain scalars ----
  void fetchPlainScalar() {
    saveSimpleKey();
    simpleKeyAllowed_ = false;
    scanPlainScalar();
  }

  void scanPlainScalar();
  // Bytes from the mark on that are ASCII and cannot end a plain scalar or need a closer look.
  size_t plainRun() const {
    size_t i = m_.index;
    while (i < in_.size()) {
      unsigned char c = static_cast<unsigned char>(in_[i]);
      if (c >= 0x80 || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':') break;
      if (flowLevel_ > 0 && isFlowIndicator(static_cast<char>(c))) break;
      ++i;
    }
    return i - m_.index;
  }
};


}  // namespace velto::yaml::detail
