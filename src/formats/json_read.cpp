#include "formats/json.hpp"
#include "formats/json_depth.hpp"
#include "formats/json_quick.hpp"
#include "formats/text.hpp"
#include "formats/utf8.hpp"

#include <cstdio>
#include <string_view>

namespace velto {

namespace {

// The reader's own text names the kind of fault after the position.
const char* syntaxFault(std::string_view what) {
  if (what.contains("number overflow")) return "数字超出范围";
  if (what.contains("unexpected end of input")) return "内容不完整，在此意外结束";
  if (what.contains("UTF-8") || what.contains("utf-8")) return "有无效的 UTF-8 字节";
  if (what.contains("control character")) return "字符串里有未转义的控制字符";
  if (what.contains("invalid string")) return "字符串的写法不对";
  if (what.contains("invalid number")) return "数字的写法不对";
  if (what.contains("invalid literal")) return "有无法识别的内容";
  if (what.contains("unexpected")) return "有多余或缺少的符号";
  return "有语法错误";
}

const char* kindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::array: return "数组";
    case Json::value_t::string: return "字符串";
    case Json::value_t::boolean: return "布尔值";
    default: return "数字";
  }
}

// Numbers read from a file are doubles, whatever their spelling.
void numbersAsDoubles(Json& v) {
  if (v.is_structured()) {
    for (auto& child : v) numbersAsDoubles(child);
  } else if (v.is_number_integer()) {
    v = v.get<double>();
  }
}

}  // namespace

std::string jsonSyntaxReason(const std::exception& e) {
  const std::string_view what = e.what();
  const char* fault = syntaxFault(what);
  unsigned long line = 0, column = 0;
  if (size_t at = what.find("at line "); at != std::string_view::npos &&
      std::sscanf(what.data() + at, "at line %lu, column %lu", &line, &column) == 2)
    return "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列，" + fault;
  return fault;
}

std::string sanitizeUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i >= text.size()) break;
    char32_t cp;
    size_t len = decodeUTF8(text, i, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

namespace {

// sanitizeUTF8 of a text, which is nearly always valid already: then it is
// handed back as it is instead of copied.
std::string sanitizedUTF8(std::string text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const size_t len = decodeUTF8(text, i, cp);
    if (len == 0) return sanitizeUTF8(text);
    i += len;
  }
  return text;
}

}  // namespace

bool jsonNestedDeeper(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Result<Json> parseJSONObject(std::string_view text, const std::string& label) {
  const std::string_view trimmed = trimSpaceView(text);
  if (trimmed.empty()) return Json::object();
  std::string body = sanitizedUTF8(stripJSONC(trimmed));
  auto quick = readJSONQuickly(body, kMaxJSONDepth);
  Json value;
  if (quick) {
    value = std::move(*quick);
  } else {
    if (jsonNestedDeeper(body, kMaxJSONDepth))
      return fail(label + " 不是合法 JSON：嵌套超过 " + std::to_string(kMaxJSONDepth) + " 层");
    try {
      value = Json::parse(body);
    } catch (const Json::exception& e) {
      return fail(label + " 不是合法 JSON：" + jsonSyntaxReason(e));
    }
    numbersAsDoubles(value);
  }
  if (value.is_null()) return Json::object();
  if (!value.is_object())
    return fail(label + " 不是合法 JSON：顶层是" + kindName(value) + "，应为对象");
  return value;
}

Json& ensureObject(Json& object, std::initializer_list<std::string> keys) {
  Json* current = &object;
  for (const auto& key : keys) {
    Json& next = (*current)[key];
    if (!next.is_object()) next = Json::object();
    current = &next;
  }
  return *current;
}

void setBoolField(Json& object, const std::string& key, std::optional<bool> value) {
  if (value) object[key] = *value;
  else object.erase(key);
}

int64_t intOf(std::optional<int64_t> value) { return value.value_or(0); }

int64_t firstInt(std::initializer_list<std::optional<int64_t>> values) {
  for (const auto& v : values)
    if (v && *v > 0) return *v;
  return 0;
}

Json toAnySlice(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& t : texts) list.push_back(t);
  return list;
}

}  // namespace velto
