#include "formats/toml_reason.hpp"

#include <string_view>

#include <toml++/toml.h>

namespace velto {
namespace {

bool mentions(std::string_view what, std::initializer_list<std::string_view> words) {
  for (auto word : words)
    if (what.contains(word)) return true;
  return false;
}

// The reader's own text names the kind of fault; the checks go from the
// narrow to the broad ("expected 2-digit hour" is about a time, not a number).
const char* tomlFault(std::string_view what) {
  if (mentions(what, {"end-of-file", "EOF"})) return "内容不完整，在此意外结束";
  if (mentions(what, {"utf-8", "UTF-8"})) return "有无效的 UTF-8 字节";
  if (mentions(what, {"surrogate", "U+10FFFF"})) return "有无效的 Unicode 字符";
  if (mentions(what, {"cannot redefine", "cannot insert"})) return "重复定义了已有的键或表";
  if (mentions(what, {"control character"})) return "有未转义的控制字符";
  if (mentions(what, {"escape sequence"})) return "字符串里有无法识别的转义";
  if (mentions(what, {"length limit", "maximum length", "too long", "nested value depth", "maximum precision"}))
    return "内容过长或嵌套过深";
  if (mentions(what, {"year", "month", "day", "hour", "minute", "second", "'T'"})) return "日期或时间的写法不对";
  if (mentions(what, {"digit", "underscore", "exponent", "leading zero", "numeric", "'x'"})) return "数字的写法不对";
  if (mentions(what, {"expected '='"})) return "键后面缺少等号";
  if (mentions(what, {"comma", "closing", "expected ']'"})) return "数组或内联表的括号、逗号不对";
  if (mentions(what, {"key"})) return "键的写法不对";
  if (mentions(what, {"value"})) return "值的写法不对";
  return "有语法错误";
}

// "Error while parsing key-value pair: expected value, saw '\n'": what
// follows the context names the fault (the context would make every fault in
// a key-value pair look like one of its key).
std::string_view reasonPart(std::string_view description) {
  if (!description.starts_with("Error while parsing")) return description;
  const size_t colon = description.find(": ");
  return colon == std::string_view::npos ? description : description.substr(colon + 2);
}

}  // namespace

std::string tomlSyntaxReason(const std::exception& e) {
  const auto* parse = dynamic_cast<const toml::parse_error*>(&e);
  if (!parse) return "有语法错误";
  const char* fault = tomlFault(reasonPart(parse->description()));
  const auto& at = parse->source().begin;
  if (at.line == 0) return fault;
  return "第 " + std::to_string(at.line) + " 行第 " + std::to_string(at.column) + " 列，" + fault;
}

}  // namespace velto
