#include "formats/json.hpp"

#include <string_view>

namespace velto {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  unsigned min;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; min = 0x10000; cp = c & 0x07; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string_view trimSpace(std::string_view s) {
  const char* ws = " \t\n\r\v\f";
  auto start = s.find_first_not_of(ws);
  if (start == std::string_view::npos) return {};
  auto end = s.find_last_not_of(ws);
  return s.substr(start, end - start + 1);
}

std::string readerReason(const std::string& what) {
  // nlohmann prefixes its messages with "[json.exception.x.y] "; the rest is the reason.
  auto pos = what.find("] ");
  return pos == std::string::npos ? what : what.substr(pos + 2);
}

const char* kindName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::array: return "数组";
    case Json::value_t::string: return "字符串";
    case Json::value_t::boolean: return "布尔值";
    default: return "数字";
  }
}

}  // namespace

std::string sanitizeUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = utf8SequenceLength(text, i);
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

Result<Json> parseJSONObject(std::string_view text, const std::string& label) {
  std::string_view trimmed = trimSpace(text);
  if (trimmed.empty()) return Json::object();
  std::string body = sanitizeUTF8(stripJSONC(trimmed));
  // Numbers read from a file are doubles, whatever their spelling.
  auto asDouble = [](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::value && parsed.is_number() && !parsed.is_number_float())
      parsed = parsed.get<double>();
    return true;
  };
  Json value;
  try {
    value = Json::parse(body, asDouble);
  } catch (const Json::exception& e) {
    return fail(label + " 不是合法 JSON：" + readerReason(e.what()));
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
