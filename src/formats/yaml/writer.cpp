// The writer: two-space indentation, sequences under a key indented, text as
// it is (no escaping of non-ASCII, no line folding), comments where the
// reader found them. Scalars keep their style when it can hold their text;
// a string that would read back as another type is double-quoted.
#include "formats/yaml/writer.hpp"

#include <string>
#include <unordered_map>

#include "formats/yaml/resolve.hpp"
#include "formats/yaml/scalar_text.hpp"
#include "formats/yaml/text.hpp"

namespace velto::yaml {
namespace {

enum class Out { Plain, Single, Double, Literal, Folded };


bool isBlockCollection(const YamlNode& n) {
  return (n.kind == YamlKind::Mapping || n.kind == YamlKind::Sequence) && n.style != YamlStyle::Flow &&
         !n.content.empty();
}









class Writer {
 public:
  explicit Writer(bool safe) : safe_(safe) {}

  std::string document(const YamlNode& doc) {
    comments(doc.headComment, 0);
    if (!doc.lineComment.empty()) out_ += lineComment(doc.lineComment) + "\n";
    if (!doc.content.empty() && doc.content.front()) root(*doc.content.front());
    comments(doc.footComment, 0);
    if (out_.find_first_not_of("\n# \t") == std::string::npos || onlyComments(out_)) {
      while (out_.ends_with("\n\n")) out_.pop_back();  // a text of comments keeps no trailing blank lines
    }
    // Blank lines before anything else would not be read back as part of the document.
    size_t start = out_.find_first_not_of('\n');
    if (start == std::string::npos) return "";
    if (start > 0) out_.erase(0, start);
    return std::move(out_);
  }

 private:
  bool safe_;
  std::string out_;
  mutable std::unordered_map<const YamlNode*, bool> commented_;

  static bool onlyComments(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      size_t s = line.find_first_not_of(" \t");
      if (s != std::string_view::npos && line[s] != '#') return false;
      start = end + 1;
    }
    return true;
  }

  void indent(int n) { out_.append(static_cast<size_t>(n), ' '); }

  static std::string lineComment(std::string_view text) {
    std::string c(text);
    for (char& ch : c)
      if (ch == '\n' || ch == '\r') ch = ' ';
    size_t s = c.find_first_not_of(" \t");
    c = s == std::string::npos ? "" : c.substr(s);
    if (c.empty() || c.front() != '#') c = "# " + c;
    return c;
  }

  static std::string join(std::string_view a, std::string_view b) {
    if (a.empty()) return b.empty() ? "" : lineComment(b);
    if (b.empty()) return lineComment(a);
    return lineComment(a) + " " + lineComment(b);
  }

  void comments(std::string_view text, int n) {
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      start = end + 1;
      size_t s = line.find_first_not_of(" \t\r");
      if (s == std::string_view::npos) {
        out_ += "\n";
        continue;
      }
      indent(n);
      out_ += lineComment(line.substr(s));
      out_ += "\n";
    }
  }

  void root(const YamlNode& n) {
    if (isBlockCollection(n)) {
      std::string props = properties(n);
      std::string lc = n.lineComment.empty() ? "" : lineComment(n.lineComment);
      comments(n.headComment, 0);
      if (!props.empty() || !lc.empty()) out_ += props + (lc.empty() ? "" : (props.empty() ? "" : " ") + lc) + "\n";
      collection(n, 0, false);
      return;
    }
    comments(n.headComment, 0);
    Out style = chooseStyle(n, Ctx{});
    if (style == Out::Literal || style == Out::Folded) {
      std::string props = properties(n, style);
      out_ += props + (props.empty() ? "" : " ");
      blockScalar(n, style, 0, n.lineComment);
      return;
    }
    std::string text = inlineText(n, Ctx{}, 0);
    out_ += text;
    if (!n.lineComment.empty()) out_ += (text.empty() ? "" : " ") + lineComment(n.lineComment);
    if (!text.empty() || !n.lineComment.empty()) out_ += "\n";
  }

  void collection(const YamlNode& n, int indentN, bool firstInline) {
    if (n.kind == YamlKind::Mapping) mapping(n, indentN, firstInline);
    else sequence(n, indentN, firstInline);
  }

  // ---- block mapping ----
  static bool inlineValue(const YamlNode& v) { return !isBlockCollection(v); }

  // Comments that must stand before the line where the node starts when it
  // is written right after "- ".
  std::string hoistedHead(const YamlNode& n) const {
    if (!compact(n)) return "";
    const YamlNode& first = *n.content.front();
    if (n.kind == YamlKind::Mapping) {
      // A complex first key ("? ") starts inline too; its value comes on a line of its own.
      if (!simpleKey(first)) return first.headComment + hoistedHead(first);
      std::string head = first.headComment;
      if (n.content.size() > 1 && inlineValue(*n.content[1])) head += n.content[1]->headComment;
      return head;
    }
    return first.headComment + hoistedHead(first);
  }
  static bool compact(const YamlNode& n) {
    return isBlockCollection(n) && n.anchor.empty() && n.tag.empty() && n.lineComment.empty();
  }

  // "*a:" would read as an alias named "a:", "&a:" as an anchor named "a:".
  static bool needsSpaceBeforeColon(const YamlNode& key, std::string_view text) {
    if (key.kind == YamlKind::Alias) return true;
    if (!key.value.empty() || text.empty()) return false;
    // An empty key is written as null, as "" or '', or as its properties alone.
    if (text == "null" || text == "\"\"" || text == "''") return false;
    return !text.ends_with(" \"\"") && !text.ends_with(" ''");
  }

  // An implicit key must fit in 1024 characters as written (escapes included).
  bool simpleKey(const YamlNode& key) const {
    if (key.kind == YamlKind::Alias) return true;
    if (key.kind != YamlKind::Scalar) return false;
    return key.value.size() <= 250 || inlineText(key, Ctx{false, true}, 0).size() <= 1000;
  }

  void mapping(const YamlNode& m, int n, bool firstInline) {
    for (size_t i = 0; i + 1 < m.content.size() + 1 && i < m.content.size(); i += 2) {
      const YamlNode& key = *m.content[i];
      static const YamlNode emptyValue;
      const YamlNode& value = i + 1 < m.content.size() ? *m.content[i + 1] : emptyValue;
      bool onSameLine = firstInline && i == 0;
      bool simple = simpleKey(key);
      if (!onSameLine) {
        comments(key.headComment, n);
        if (simple && inlineValue(value)) comments(value.headComment, n);
        if (!simple) comments(hoistedHead(key), n);
        indent(n);
      }
      if (simple) {
        size_t at = out_.size();
        appendInline(out_, key, Ctx{false, true}, n);
        if (needsSpaceBeforeColon(key, std::string_view(out_).substr(at))) out_ += " ";
        out_ += ":";
        valueAfterKey(key, value, n);
      } else {
        out_ += "?";
        itemBody(key, n, "");
        comments(value.headComment, n);
        comments(hoistedHead(value), n);
        indent(n);
        out_ += ":";
        itemBody(value, n, "");
      }
    }
    comments(m.footComment, n);
  }

  void valueAfterKey(const YamlNode& key, const YamlNode& value, int n) {
    std::string_view kc = key.lineComment;
    if (isBlockCollection(value)) {
      std::string props = properties(value);
      std::string lc = join(kc, value.lineComment);
      if (!props.empty()) out_ += " " + props;
      if (!lc.empty()) out_ += " " + lc;
      out_ += "\n";
      comments(value.headComment, n + 2);
      collection(value, n + 2, false);
      return;
    }
    Out style = value.kind == YamlKind::Scalar ? chooseStyle(value, Ctx{}) : Out::Plain;
    if (style == Out::Literal || style == Out::Folded) {
      std::string props = properties(value, style);
      out_ += " " + props + (props.empty() ? "" : " ");
      blockScalar(value, style, n, join(kc, value.lineComment));
      return;
    }
    if (!kc.empty()) {
      std::string text = inlineText(value, Ctx{}, n);
      std::string vc = value.lineComment.empty() ? "" : lineComment(value.lineComment);
      out_ += " " + lineComment(kc) + "\n";
      if (text.empty() && vc.empty()) return;
      indent(n + 2);
      out_ += text + (vc.empty() ? "" : (text.empty() ? "" : " ") + vc) + "\n";
      return;
    }
    appendAfterSpace(value, style, n);
    if (!value.lineComment.empty()) {
      out_ += ' ';
      out_ += lineComment(value.lineComment);
    }
    out_ += '\n';
  }

  // " " and the inline form of a node written after an indicator, when that
  // form is not empty; a scalar's style is already chosen.
  void appendAfterSpace(const YamlNode& node, Out style, int n) {
    size_t at = out_.size();
    out_ += ' ';
    if (node.kind == YamlKind::Scalar) appendScalar(out_, node, Ctx{}, style);
    else appendInline(out_, node, Ctx{}, n);
    if (out_.size() == at + 1) out_.pop_back();
  }

  // ---- block sequence ----
  void sequence(const YamlNode& s, int n, bool firstInline) {
    bool first = true;
    for (const auto& itemPtr : s.content) {
      const YamlNode& item = *itemPtr;
      if (!(firstInline && first)) {
        comments(item.headComment, n);
        comments(hoistedHead(item), n);
        indent(n);
      }
      first = false;
      out_ += "-";
      itemBody(item, n, "");
    }
    comments(s.footComment, n);
  }

  // The node after an indicator ("-", "?" or ":") written at column n.
  void itemBody(const YamlNode& item, int n, const std::string& extraComment) {
    if (isBlockCollection(item)) {
      std::string props = properties(item);
      std::string lc = join(extraComment, item.lineComment);
      if (props.empty() && lc.empty()) {
        out_ += " ";
        collection(item, n + 2, true);
        return;
      }
      if (!props.empty()) out_ += " " + props;
      if (!lc.empty()) out_ += " " + lc;
      out_ += "\n";
      collection(item, n + 2, false);
      return;
    }
    Out style = item.kind == YamlKind::Scalar ? chooseStyle(item, Ctx{}) : Out::Plain;
    if (style == Out::Literal || style == Out::Folded) {
      std::string props = properties(item, style);
      out_ += " " + props + (props.empty() ? "" : " ");
      blockScalar(item, style, n, join(extraComment, item.lineComment));
      return;
    }
    appendAfterSpace(item, style, n);
    if (!extraComment.empty() || !item.lineComment.empty()) {
      out_ += ' ';
      out_ += join(extraComment, item.lineComment);
    }
    out_ += '\n';
  }

  // ---- scalars ----
  Out chooseStyle(const YamlNode& n, Ctx ctx) const {
    std::string_view v = n.value;
    bool blockAllowed = !ctx.flow && !ctx.key && !safe_;
    if (v.find('\n') != std::string::npos) {
      if (blockAllowed && blockOK(v)) {
        if (n.style == YamlStyle::Folded && foldedOK(v)) return Out::Folded;
        return Out::Literal;
      }
      return Out::Double;
    }
    if ((n.style == YamlStyle::Literal || n.style == YamlStyle::Folded) && blockAllowed && !v.empty() &&
        v.front() != ' ' && v.front() != '\t' && allPrintable(v, false, true))
      return n.style == YamlStyle::Literal ? Out::Literal : Out::Folded;
    if (n.style == YamlStyle::Plain || n.style == YamlStyle::Literal || n.style == YamlStyle::Folded ||
        n.style == YamlStyle::Flow) {
      if (plainFits(n, ctx)) return Out::Plain;
    }
    if (n.style == YamlStyle::SingleQuoted && singleOK(v) && !safe_) return Out::Single;
    return Out::Double;
  }

  bool plainFits(const YamlNode& n, Ctx ctx) const {
    std::string_view v = n.value;
    if (v.empty()) {
      // An empty plain scalar reads as null.
      if (n.tag.empty()) return n.style == YamlStyle::Plain || n.style == YamlStyle::Flow;
      return n.tag == "!!null" || (n.tag != "!!str" && n.tag != "!");
    }
    if (!plainOK(v, ctx)) return false;
    if (n.tag.empty() && (n.style == YamlStyle::Plain || n.style == YamlStyle::Flow)) return true;
    if (n.tag.empty() || n.tag == "!!str") return resolvePlain(v) == "!!str" && !yaml11NonString(v);
    if (n.tag == "!") return false;
    return true;  // the tag is written out when the plain text does not imply it
  }

  std::string properties(const YamlNode& n, Out style = Out::Plain) const {
    std::string out;
    if (!n.anchor.empty()) out += "&" + n.anchor;
    if (!n.tag.empty() && !tagImplied(n, style)) out += (out.empty() ? "" : " ") + tagText(n.tag);
    return out;
  }

  static bool tagImplied(const YamlNode& n, Out style) {
    if (n.kind == YamlKind::Mapping) return n.tag == "!!map";
    if (n.kind == YamlKind::Sequence) return n.tag == "!!seq";
    if (n.kind != YamlKind::Scalar) return true;
    if (style == Out::Plain) return n.tag != "!" && resolvePlain(n.value) == n.tag;
    return n.tag == "!!str";
  }


  // Appends a scalar's properties and text in the given style.
  void appendScalar(std::string& out, const YamlNode& n, Ctx ctx, Out style) const {
    std::string props = properties(n, style);
    out += props;
    if (style == Out::Plain && n.value.empty()) {
      if ((ctx.flow || ctx.key) && props.empty()) out += "null";
      return;
    }
    if (!props.empty()) out += ' ';
    switch (style) {
      case Out::Plain: out += n.value.view(); break;
      case Out::Single: out += singleQuoted(n.value); break;
      default: out += doubleQuoted(n.value); break;
    }
  }

  // Header, comment and lines of a literal or folded scalar; content at n + 2.
  void blockScalar(const YamlNode& node, Out style, int n, const std::string& comment) {
    std::string_view v = node.value;
    std::string header = style == Out::Literal ? "|" : ">";
    if (!v.empty() && (v.front() == ' ' || v.front() == '\n' || v.front() == '\t')) header += "2";
    size_t trailing = 0;
    while (trailing < v.size() && v[v.size() - 1 - trailing] == '\n') ++trailing;
    if (trailing == 0) header += "-";
    else if (trailing > 1) header += "+";
    out_ += header;
    if (!comment.empty()) out_ += " " + lineComment(comment);
    out_ += "\n";
    std::string_view body(v);
    if (trailing > 0) body = body.substr(0, body.size() - 1);
    size_t start = 0;
    for (;;) {
      size_t end = body.find('\n', start);
      std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (!line.empty()) {
        indent(n + 2);
        out_ += line;
      }
      out_ += "\n";
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  // ---- inline forms ----
  std::string inlineText(const YamlNode& n, Ctx ctx, int indentN) const {
    std::string out;
    appendInline(out, n, ctx, indentN);
    return out;
  }

  void appendInline(std::string& out, const YamlNode& n, Ctx ctx, int indentN) const {
    switch (n.kind) {
      case YamlKind::Alias:
        out += '*';
        out += n.alias && !n.alias->anchor.empty() ? n.alias->anchor.view() : n.value.view();
        return;
      case YamlKind::Scalar: return appendScalar(out, n, ctx, chooseStyle(n, ctx));
      case YamlKind::Mapping:
      case YamlKind::Sequence: {
        std::string props = properties(n);
        if (!props.empty()) out += props + " ";
        out += flowText(n, indentN);
        return;
      }
      default: return;
    }
  }

  // Memoised: nested flow collections ask about the same subtrees again.
  bool hasInnerComments(const YamlNode& n) const {
    if (auto it = commented_.find(&n); it != commented_.end()) return it->second;
    bool found = !n.footComment.empty();
    for (const auto& c : n.content) {
      if (found) break;
      if (!c->headComment.empty() || !c->lineComment.empty()) found = true;
      else if ((c->kind == YamlKind::Mapping || c->kind == YamlKind::Sequence) && hasInnerComments(*c)) found = true;
    }
    commented_[&n] = found;
    return found;
  }

  std::string flowText(const YamlNode& n, int indentN) const {
    bool map = n.kind == YamlKind::Mapping;
    std::string open = map ? "{" : "[", close = map ? "}" : "]";
    bool multiline = hasInnerComments(n);
    if (n.content.empty() && !multiline) return open + close;
    size_t step = map ? 2 : 1;
    std::string out = open;
    if (multiline) out += "\n";
    int inner = indentN + 4;
    for (size_t i = 0; i < n.content.size(); i += step) {
      const YamlNode& item = *n.content[i];
      const YamlNode* value = map && i + 1 < n.content.size() ? n.content[i + 1].get() : nullptr;
      std::string text = flowEntry(item, value, inner);
      bool last = i + step >= n.content.size();
      if (!multiline) {
        out += text;
        if (!last) out += ", ";
        continue;
      }
      Writer sub(safe_);
      sub.comments(item.headComment, inner);
      if (value) sub.comments(value->headComment, inner);
      out += sub.out_;
      out.append(static_cast<size_t>(inner), ' ');
      out += text;
      if (!last) out += ",";
      std::string lc = join(item.lineComment, value ? value->lineComment.view() : std::string_view());
      if (!lc.empty()) out += " " + lc;
      out += "\n";
    }
    if (multiline) {
      Writer sub(safe_);
      sub.comments(n.footComment, inner);
      out += sub.out_;
      out.append(static_cast<size_t>(indentN + 2), ' ');
    }
    return out + close;
  }

  std::string flowEntry(const YamlNode& item, const YamlNode* value, int inner) const {
    std::string key = inlineText(item, Ctx{true, value != nullptr}, inner);
    if (!value) return key;
    if (key.size() > 1000) key = "? " + key;  // too long for an implicit key
    if (needsSpaceBeforeColon(item, key)) key += " ";
    std::string text = inlineText(*value, Ctx{true, false}, inner);
    return key + ":" + (text.empty() ? "" : " " + text);
  }
};

}  // namespace

std::string writeDocument(const YamlNode& doc, bool safe) { return Writer(safe).document(doc); }

}  // namespace velto::yaml

