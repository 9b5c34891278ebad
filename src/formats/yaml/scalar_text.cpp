/*
 * Decides which scalar styles can carry a text so that it reads back unchanged, and builds the
 * quoted and tag texts. plainOK, singleOK, blockOK and foldedOK each reject text that their style
 * would change or misread. All of them share allPrintable, which checks code points with printable
 * and lets line breaks or tabs through only where the caller allows. doubleQuoted escapes whatever
 * printable rejects, and plainString adds the implicit-typing checks from resolve so that plain
 * text never reads back as another type.
 */
#include "formats/yaml/scalar_text.hpp"

#include "formats/yaml/resolve.hpp"
#include "formats/yaml/text.hpp"
#include "formats/yaml/writer.hpp"

namespace velto::yaml {
namespace {

bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

std::string hex(const char* prefix, unsigned long value, int digits) {
  static constexpr char d[] = "0123456789ABCDEF";
  std::string out = prefix;
  // Upper-case hex digits, most significant first: 0x7F with two digits gives "7F".
  for (int k = digits - 1; k >= 0; --k) out.push_back(d[(value >> (4 * k)) & 0xF]);
  return out;
}

}  // namespace

bool printable(char32_t c) {
  if (c == invalidCodePoint) return true;  // stray bytes pass through untouched
  // Tab and line break fall here too; callers that accept them test for them before calling.
  if (c < 0x20) return false;
  if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) return false;
  if (c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return true;
}

bool allPrintable(std::string_view v, bool allowBreaks, bool allowTabs) {
  for (size_t i = 0; i < v.size();) {
    // Printable ASCII needs no decoding; every other byte goes through nextCodePoint, which moves
    // i forward.
    if (auto b = static_cast<unsigned char>(v[i]); b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    char32_t c = nextCodePoint(v, i);
    if (c == '\n' && allowBreaks) continue;
    if (c == '\t' && allowTabs) continue;
    if (!printable(c)) return false;
  }
  return true;
}

bool plainOK(std::string_view v, Ctx ctx) {
  // Implicit keys longer than 1000 characters are refused.
  if (v.empty() || (ctx.key && v.size() > 1000)) return false;
  char first = v.front(), last = v.back();
  // Leading or trailing blanks would be dropped when the plain scalar is read back.
  if (first == ' ' || first == '\t' || last == ' ' || last == '\t') return false;
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  if (indicators.find(first) != std::string_view::npos) {
    if (first != '-' && first != '?' && first != ':') return false;
    // '-', '?' and ':' may start a plain scalar only when a non-blank follows, as in "-1"; "-" or
    // "- x" would read as an indicator.
    if (v.size() == 1 || v[1] == ' ' || v[1] == '\t') return false;
    if (ctx.flow && isFlowIndicator(v[1])) return false;
  }
  // A leading "---" or "..." would read as a document marker.
  if (v.starts_with("---") || v.starts_with("...")) return false;
  if (last == ':') return false;
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    // ": " inside the text would start a mapping value, and " #" would start a comment.
    if (v[i] == ':' && (v[i + 1] == ' ' || v[i + 1] == '\t')) return false;
    if ((v[i] == ' ' || v[i] == '\t') && v[i + 1] == '#') return false;
  }
  if (ctx.flow) {
    for (char c : v)
      if (isFlowIndicator(c)) return false;
  }
  return allPrintable(v, false, false);
}

bool singleOK(std::string_view v) { return v.find('\n') == std::string_view::npos && allPrintable(v, false, false); }

bool blockOK(std::string_view v) {
  // Empty text or text of line breaks only is rejected.
  if (v.find_first_not_of('\n') == std::string_view::npos) return false;
  if (!allPrintable(v, true, true)) return false;
  // A line of blanks only is read as indentation, not text.
  size_t start = 0;
  // Using <= also visits the empty segment after a trailing break. For "a\n \nb" the line " "
  // fails, while "a\n\n" passes.
  while (start <= v.size()) {
    size_t end = v.find('\n', start);
    if (end == std::string_view::npos) end = v.size();
    std::string_view line = v.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of(" \t") == std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

bool foldedOK(std::string_view v) {
  // Trailing breaks are allowed; the body before them must be one line that does not start with a
  // blank, so "text\n\n" passes and "a\nb" fails.
  size_t body = v.find_last_not_of('\n');
  if (body == std::string_view::npos) return false;
  std::string_view text = v.substr(0, body + 1);
  return text.find('\n') == std::string_view::npos && text.front() != ' ' && text.front() != '\t' &&
         allPrintable(text, false, true);
}

std::string tagText(const std::string& tag) {
  auto safeChars = [](std::string_view s) {
    for (char c : s) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                std::string_view("-;/?:@&=+$._~*'()%").find(c) != std::string_view::npos;
      if (!ok) return false;
    }
    return true;
  };
  if (tag == "!") return "!";
  // A shorthand tag stays as written when its suffix holds only safe characters.
  if (tag.starts_with("!!") && tag.size() > 2 && safeChars(tag.substr(2))) return tag;
  if (tag.starts_with("!") && !tag.starts_with("!!") && safeChars(tag.substr(1))) return tag;
  // Any other tag becomes verbatim, with "!!" expanded and unsafe bytes percent-escaped: "!!my
  // tag" gives "!<tag:yaml.org,2002:my%20tag>".
  std::string full = tag.starts_with("!!") ? "tag:yaml.org,2002:" + tag.substr(2) : tag;
  std::string escaped;
  for (unsigned char c : full) {
    if (c <= 0x20 || c == '>' || c == '%' || c >= 0x7F || c == '{' || c == '}' || c == '"' || c == '\\' ||
        c == '^' || c == '`' || c == '|' || c == '<')
      escaped += hex("%", c, 2);
    else
      escaped.push_back(static_cast<char>(c));
  }
  return "!<" + escaped + ">";
}

std::string singleQuoted(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
    // Inside single quotes only the quote itself needs escaping, by doubling it: "it's" gives
    // "'it''s'".
    if (c == '\'') out += "''";
    else out.push_back(c);
  }
  return out + "'";
}

std::string doubleQuoted(std::string_view v) {
  std::string out = "\"";
  for (size_t i = 0; i < v.size();) {
    size_t at = i;
    char32_t c = nextCodePoint(v, i);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\0': out += "\\0"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\v': out += "\\v"; continue;
      case '\f': out += "\\f"; continue;
      case '\r': out += "\\r"; continue;
      case 0x1B: out += "\\e"; continue;
      case 0x85: out += "\\N"; continue;
      case 0xA0: out += "\\_"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    if (c != invalidCodePoint && !printable(c)) {
      out += c <= 0xFF ? hex("\\x", c, 2) : c <= 0xFFFF ? hex("\\u", c, 4) : hex("\\U", c, 8);
    } else {
      // Printable code points and undecodable bytes are copied as their original bytes.
      out.append(v.substr(at, i - at));
    }
  }
  return out + "\"";
}

bool plainString(std::string_view text) {
  // The text must also read as a string under both schemas: "yes" and "1_000" are strings in YAML
  // 1.2 but not in 1.1, so they fail.
  return plainOK(text, Ctx{}) && resolvePlain(text) == "!!str" && !yaml11NonString(text);
}


}  // namespace velto::yaml
