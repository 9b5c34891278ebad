// Plain, single-quoted, double-quoted, literal and folded scalars.
#include "formats/yaml/scanner_impl.hpp"

namespace velto::yaml::detail {

void Scanner::scanBlockScalar(bool literal) {
  Mark start = m_;
  // Skips the '|' or '>'.
  skip();
  int chomping = 0, increment = 0;
  // At most two header indicators, in either order: one chomping sign and one indentation digit,
  // as in '|2-' or '>+1'. A repeated sign or digit is left in place and fails below as extra
  // content.
  for (int i = 0; i < 2; ++i) {
    char c = at();
    if ((c == '+' || c == '-') && chomping == 0) {
      // 1 keeps trailing line breaks ('+'), -1 strips them and the final break ('-'), and 0 keeps
      // exactly one final break.
      chomping = c == '+' ? 1 : -1;
      skip();
    } else if (c >= '1' && c <= '9' && increment == 0) {
      increment = c - '0';
      skip();
    } else if (c == '0') {
      error("块标量的缩进指示符不能为 0");
    }
  }
  std::string_view headerComment;
  while (isBlank()) skip();
  if (at() == '#') {
    if (!isBlankBefore()) error("注释前必须有空白");
    Mark commentStart = m_;
    while (!isBreakZ()) skip();
    // The header comment becomes the token's lineComment rather than a comment line.
    headerComment = since(commentStart);
    while (!headerComment.empty() && (headerComment.back() == ' ' || headerComment.back() == '\t'))
      headerComment.remove_suffix(1);
  }
  if (!isBreakZ()) error("块标量头后不能有内容");
  if (isBreak()) skipLine();

  int parentIndent = indent_;
  // An explicit increment counts from the parent indent, or from column 0 at top level. Example:
  // parent indent 2 with '|2' gives content column 4. Otherwise -1 leaves detection to
  // blockScalarBreaks.
  int indent = increment ? (parentIndent >= 0 ? parentIndent + increment : increment) : -1;
  std::string breaks;
  Mark end = m_;
  blockScalarBreaks(indent, breaks, start, end, parentIndent);

  std::string value, leadingBreak, trailingBlank;
  bool leadingBlank = false;
  // Each pass takes one content line at the content column; a smaller column, the end, or a
  // document marker at column 0 ends the scalar.
  while (m_.column == indent && !eof()) {
    if (m_.column == 0 && (isDocumentMarker('-') || isDocumentMarker('.'))) break;
    // Non-empty when this line has a space or tab beyond the content indent.
    trailingBlank = isBlank() ? "1" : "";
    // Folding: one break between two lines that lack extra leading blanks becomes a space, or
    // nothing when empty lines lie between them, since their breaks are added next. Literal style
    // and more-indented lines keep the break.
    if (!literal && leadingBreak == "\n" && !leadingBlank && trailingBlank.empty()) {
      if (breaks.empty()) value.push_back(' ');
      leadingBreak.clear();
    } else {
      value += leadingBreak;
      leadingBreak.clear();
    }
    value += breaks;
    breaks.clear();
    leadingBlank = isBlank();
    while (!isBreakZ()) read(value);
    end = m_;
    if (eof()) {
      // Clip and keep chomping then add a final break even when the text has no trailing newline.
      leadingBreak = "\n";  // the end of the text ends the last line
      break;
    }
    skipLine();
    leadingBreak = "\n";
    // Gathers the following empty lines into breaks and, on the first pass, settles the indent.
    blockScalarBreaks(indent, breaks, start, end, parentIndent);
  }
  // Example: 'a' followed by three line breaks gives 'a\n' with '|', 'a\n\n\n' with '|+', and 'a'
  // with '|-'. Without '+', the trailing empty lines are recorded as blank comment lines instead.
  if (chomping != -1) value += leadingBreak;
  if (chomping == 1) value += breaks;
  else recordBlankLines(breaks.size());
  Token& token = push(Tok::Scalar, start, end, literal ? YamlStyle::Literal : YamlStyle::Folded);
  token.value = texts_.keep(value);
  token.lineComment = headerComment;
  // Reset so no later comment is taken as trailing for this scalar, whose header comment already
  // fills lineComment.
  lastContentLine_ = -1;
}

void Scanner::blockScalarBreaks(int& indent, std::string& breaks, const Mark& start, Mark& end, int parentIndent) {
  int maxIndent = 0;
  end = m_;
  for (;;) {
    while ((indent < 0 || m_.column < indent) && at() == ' ') skip();
    if (m_.column > maxIndent) maxIndent = m_.column;
    // A tab at or left of the parent indent is allowed only on an otherwise blank line, and only
    // once the indent is known.
    if ((indent < 0 || m_.column < indent) && at() == '\t' && m_.column <= parentIndent) {
      size_t k = 0;
      while (isBlank(k)) ++k;
      if (!isBreakZ(k) || indent < 0) errorAt(m_, "块标量的缩进中不能使用制表符");
    }
    if (!isBreak()) break;
    skipLine();
    breaks.push_back('\n');
    end = m_;
  }
  // Detection uses the largest column among the leading empty lines and the first content line, at
  // least one past the parent. Example: parent 0 with content at column 2 gives 2; a preceding
  // empty line of four spaces makes it 4 and raises the error below.
  if (indent < 0) {
    indent = maxIndent;
    if (indent < parentIndent + 1) indent = parentIndent + 1;
    if (!isBreakZ() && maxIndent > m_.column && m_.column > parentIndent)
      errorAt(start, "块标量开头的空行缩进过多");
  }
}

bool Scanner::scanSimpleQuoted(bool single, const Mark& start) {
  char quote = single ? '\'' : '"';
  size_t i = m_.index;
  for (; i < in_.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in_[i]);
    // Stops at the closing quote or at anything that needs decoding: a non-ASCII byte, a line
    // break, or a backslash in double quotes.
    if (c == static_cast<unsigned char>(quote) || c >= 0x80 || c == '\n' || c == '\r' || (!single && c == '\\')) break;
  }
  // Falls back to the full scan when no closing quote was reached, or when a single quote is
  // doubled (a quote escape).
  if (i >= in_.size() || in_[i] != quote || (single && i + 1 < in_.size() && in_[i + 1] == quote)) return false;
  std::string_view value = in_.substr(m_.index, i - m_.index);
  advanceASCII(i + 1 - m_.index);
  // The value is a view of the input between the quotes.
  push(Tok::Scalar, start, m_, single ? YamlStyle::SingleQuoted : YamlStyle::DoubleQuoted).value = value;
  return true;
}

void Scanner::scanFlowScalar(bool single) {
  Mark start = m_;
  skip();
  if (scanSimpleQuoted(single, start)) return checkAfterQuoted();
  std::string value;
  for (;;) {
    if (m_.column == 0 && (isDocumentMarker('-') || isDocumentMarker('.'))) error("引号字符串中出现文档标记");
    if (eof()) errorAt(start, "引号字符串没有结束");
    bool leadingBlanks = false;
    while (!isBlankZ()) {
      char c = at();
      // Two single quotes inside a single-quoted scalar stand for one quote.
      if (single && c == '\'' && at(1) == '\'') {
        value.push_back('\'');
        skip();
        skip();
      } else if (c == (single ? '\'' : '"')) {
        break;
      } else if (!single && c == '\\' && isBreak(1)) {
        skip();
        skipLine();
        leadingBlanks = true;
        break;
      } else if (!single && c == '\\') {
        readEscape(value);
      } else {
        read(value);
      }
    }
    // Any other stop is a blank or break, which the folding below handles.
    if (at() == (single ? '\'' : '"')) break;
    std::string whitespace, leadingBreak, trailingBreaks;
    // Blanks before a break are kept in whitespace until the break discards them; blanks after a
    // break are skipped.
    while (isBlank() || isBreak()) {
      if (isBlank()) {
        if (!leadingBlanks) read(whitespace);
        else skip();
      } else {
        if (!leadingBlanks) {
          whitespace.clear();
          skipLine();
          leadingBreak = "\n";
          leadingBlanks = true;
        } else {
          skipLine();
          trailingBreaks.push_back('\n');
        }
        checkQuotedIndent();
      }
    }
    // One break becomes a space; each further empty line adds one newline. Example: 'a', an empty
    // line, then '  b' gives 'a\nb'. After an escaped break, leadingBreak is empty and only the
    // empty lines are added.
    if (leadingBlanks) {
      if (leadingBreak == "\n") {
        if (trailingBreaks.empty()) value.push_back(' ');
        else value += trailingBreaks;
      } else {
        value += leadingBreak + trailingBreaks;
      }
    } else {
      // Blanks inside a line, with no break after them, are kept as they are.
      value += whitespace;
    }
  }
  skip();
  Token& token = push(Tok::Scalar, start, m_, single ? YamlStyle::SingleQuoted : YamlStyle::DoubleQuoted);
  token.value = texts_.keep(value);
  checkAfterQuoted();
}

// Continuation lines of a multi-line quoted scalar must be indented past the block.
void Scanner::checkQuotedIndent() {
  // Only block context and only lines with content are checked.
  if (flowLevel_ > 0 || isBreakZ()) return;
  size_t k = 0;
  int col = m_.column;
  while (at(k) == ' ') { ++k; ++col; }
  size_t rest = k;
  while (isBlank(rest)) ++rest;
  if (isBreakZ(rest)) return;
  // Example: indent_ 0 with a continuation line at column 0 is an error; column 1 passes.
  if (col <= indent_) errorAt(m_, "多行字符串的续行缩进不足");
}

void Scanner::checkAfterQuoted() {
  if (flowLevel_ > 0) return;
  size_t k = 0;
  while (isBlank(k)) ++k;
  char c = at(k);
  // In block context only a line end, a ':' (the scalar as a key), or a comment preceded by a
  // blank may follow the closing quote.
  if (isBreakZ(k) || c == ':' || (c == '#' && k > 0)) return;
  errorAt(m_, "引号字符串后不能有其他内容");
}

void Scanner::readEscape(std::string& value) {
  Mark start = m_;
  char c = at(1);
  int codeLength = 0;
  switch (c) {
    case '0': value.push_back('\0'); break;
    case 'a': value.push_back('\a'); break;
    case 'b': value.push_back('\b'); break;
    // A backslash followed by a literal tab also stands for a tab.
    case 't': case '\t': value.push_back('\t'); break;
    case 'n': value.push_back('\n'); break;
    case 'v': value.push_back('\v'); break;
    case 'f': value.push_back('\f'); break;
    case 'r': value.push_back('\r'); break;
    case 'e': value.push_back('\x1b'); break;
    case ' ': value.push_back(' '); break;
    case '"': value.push_back('"'); break;
    case '/': value.push_back('/'); break;
    case '\\': value.push_back('\\'); break;
    case 'N': value += "\xC2\x85"; break;
    case '_': value += "\xC2\xA0"; break;
    case 'L': value += "\xE2\x80\xA8"; break;
    case 'P': value += "\xE2\x80\xA9"; break;
    case 'x': codeLength = 2; break;
    case 'u': codeLength = 4; break;
    case 'U': codeLength = 8; break;
    default: errorAt(start, "无效的转义字符");
  }
  // Skips the backslash and the escape letter.
  skip();
  skip();
  if (codeLength == 0) return;
  unsigned long code = 0;
  for (int k = 0; k < codeLength; ++k) {
    char h = at();
    int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
    if (d < 0 || eof()) errorAt(start, "无效的转义字符");
    code = code * 16 + static_cast<unsigned long>(d);
    skip();
  }
  // Surrogate code points and values past the Unicode range cannot be encoded in UTF-8.
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) errorAt(start, "无效的 Unicode 转义");
  appendUTF8(value, static_cast<char32_t>(code));
}

void Scanner::scanPlainScalar() {
  Mark start = m_, end = m_;
  std::string value, whitespace, leadingBreak, trailingBreaks;
  bool leadingBlanks = false;
  bool inSource = true;  // the text so far is the input from start to end, so value stays empty
  // In block context, continuation lines must lie past the enclosing block's indent.
  int indent = indent_ + 1;
  for (;;) {
    if (m_.column == 0 && (isDocumentMarker('-') || isDocumentMarker('.'))) break;
    // A '#' reached here follows blanks, so it begins a comment and ends the scalar.
    if (at() == '#') break;
    while (!isBlankZ()) {
      char c = at();
      if (flowLevel_ > 0 && c == ':' && (isBlankZ(1) || isFlowIndicator(at(1)))) break;
      if (flowLevel_ == 0 && c == ':' && isBlankZ(1)) break;
      if (flowLevel_ > 0 && isFlowIndicator(c)) break;
      if (leadingBlanks || !whitespace.empty()) {
        if (leadingBlanks) {
          // The first line fold forces a copy: the input span so far goes into value, and text is
          // appended from then on.
          if (inSource) {
            value.assign(in_.substr(start.index, end.index - start.index));
            inSource = false;
          }
          if (leadingBreak == "\n") {
            if (trailingBreaks.empty()) value.push_back(' ');
            else value += trailingBreaks;
          } else {
            value += leadingBreak + trailingBreaks;
          }
          leadingBreak.clear();
          trailingBreaks.clear();
          leadingBlanks = false;
        } else {
          // While the text is still the input span, the interior blanks are already inside that
          // span.
          if (!inSource) value += whitespace;
          whitespace.clear();
        }
      }
      // An ASCII run that cannot end the scalar is taken in one step; other characters go one at a
      // time.
      if (size_t run = plainRun()) {
        if (!inSource) value.append(in_.substr(m_.index, run));
        m_.index += run;
        m_.column += static_cast<int>(run);
      } else if (inSource) {
        skip();
      } else {
        read(value);
      }
      // end never covers trailing blanks, so both the span and the token's end stop after the last
      // content character.
      end = m_;
    }
    if (!(isBlank() || isBreak())) break;
    while (isBlank() || isBreak()) {
      // After a break, further spaces are indentation and are skipped in bulk.
      if (leadingBlanks && at() == ' ') {
        skipSpaces(false);
        continue;
      }
      if (isBlank()) {
        // In block context, a tab within a continuation line's indentation is an error unless the
        // rest of that line is blank.
        if (leadingBlanks && m_.column < indent && at() == '\t') {
          size_t k = 0;
          while (isBlank(k)) ++k;
          if (!isBreakZ(k) && flowLevel_ == 0) error("缩进中不能使用制表符");
        }
        if (!leadingBlanks) read(whitespace);
        else skip();
      } else {
        if (!leadingBlanks) {
          whitespace.clear();
          skipLine();
          leadingBreak = "\n";
          leadingBlanks = true;
        } else {
          skipLine();
          trailingBreaks.push_back('\n');
        }
      }
    }
    // Example: indent_ 0 gives indent 1, so a line at column 0 ends the scalar instead of
    // continuing it.
    if (flowLevel_ == 0 && m_.column < indent) break;
  }
  Token& token = push(Tok::Scalar, start, end);
  // Scalars with no line fold view the input directly; folded ones are stored.
  token.value = inSource ? in_.substr(start.index, end.index - start.index) : texts_.keep(value);
  if (leadingBlanks) {
    // The scalar ended after a line break, so the next token starts a line and may be a simple
    // key. The empty lines it consumed are recorded as blank comment lines.
    simpleKeyAllowed_ = true;
    recordBlankLines(trailingBreaks.size());
  }
}

}  // namespace velto::yaml::detail
