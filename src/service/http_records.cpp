#include "service/http_records.hpp"

#include <algorithm>

namespace velto {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string firstValue(const auto& map, std::string_view name) {
  const auto it = map.find(std::string(name));
  return it == map.end() ? std::string() : it->second;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

bool HttpRequest::hasHeader(std::string_view name) const { return headers.contains(std::string(name)); }
std::string HttpRequest::header(std::string_view name) const { return firstValue(headers, name); }
std::string HttpRequest::param(std::string_view name) const { return firstValue(params, name); }

void HttpResponse::setHeader(std::string_view name, std::string_view value) {
  headers.erase(std::string(name));
  headers.emplace(name, value);
}

void HttpResponse::setContent(std::string content, std::string_view contentType) {
  body = std::move(content);
  setHeader("Content-Type", contentType);
}

std::string decodeURLComponent(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plusIsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

void parseQueryText(std::string_view text, HttpParams& params) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    const auto eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    if (key.empty()) continue;
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    params.emplace(decodeURLComponent(key, true), decodeURLComponent(value, true));
  }
}

}  // namespace velto
