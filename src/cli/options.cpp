#include "cli/options.hpp"

#include <cctype>
#include <charconv>
#include <optional>

#include "formats/mask.hpp"

namespace velto {

OptionWord splitOption(const std::string& arg) {
  std::string name = arg.substr(arg.size() > 1 && arg[1] == '-' ? 2 : 1);
  const auto eq = name.find('=');
  if (eq == std::string::npos) return {name, std::nullopt};
  return {name.substr(0, eq), name.substr(eq + 1)};
}

std::optional<std::string> shownOption(const std::string& arg) {
  size_t end = 0;
  while (end < arg.size() && (std::isalnum(static_cast<unsigned char>(arg[end])) || arg[end] == '-' || arg[end] == '_'))
    ++end;
  const std::string shown = arg.substr(0, end);
  const size_t name = shown.find_first_not_of('-');
  if (name == std::string::npos || looksLikeKey(std::string_view(shown).substr(name))) return std::nullopt;
  return shown;
}

std::string unknownOptionText(const std::string& prefix, const std::string& arg) {
  const auto shown = shownOption(arg);
  if (shown) return prefix + *shown;
  std::string text = prefix;
  if (text.ends_with(' ')) text.pop_back();
  return text + "（像是密钥，不回显）";
}

std::optional<bool> parseBool(const std::string& v) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"})
    if (v == t) return true;
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"})
    if (v == f) return false;
  return std::nullopt;
}

namespace {

std::optional<long long> parseInt(const std::string& v) {
  long long out = 0;
  const char* begin = v.data();
  if (!v.empty() && v[0] == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, v.data() + v.size(), out);
  if (ec != std::errc() || ptr != v.data() + v.size() || begin == v.data() + v.size()) return std::nullopt;
  return out;
}

OptionsOutcome failure(const std::string& message) {
  return {{}, 2, message + "\n" + usageText()};
}

}  // namespace

std::string usageText() {
  return "用法：velto-onboard [选项]\n"
         "  -no-browser\n"
         "    \t网页模式下不自动打开浏览器\n"
         "  -port int\n"
         "    \t网页模式监听端口，缺省随机空闲端口\n"
         "  -serve\n"
         "    \t网页模式：起本地服务并打开浏览器（缺省是原生窗口）\n";
}

OptionsOutcome parseOptions(const std::vector<std::string>& args) {
  OptionsOutcome out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") break;
#ifdef __APPLE__
    // Older macOS passes the process serial number to an app opened from Finder.
    if (arg.starts_with("-psn_")) continue;
#endif
    auto [name, value] = splitOption(arg);
    if (name.empty() || name[0] == '-') return failure(unknownOptionText("选项格式不对：", arg));
    if (name == "h" || name == "help") return {{}, 0, usageText()};
    if (name == "serve" || name == "no-browser") {
      auto b = value ? parseBool(*value) : std::optional<bool>(true);
      if (!b) return failure("选项 -" + name + " 的值不是布尔值：" + maskKeyLikeWords(*value));
      (name == "serve" ? out.options.serve : out.options.noBrowser) = *b;
    } else if (name == "port") {
      if (!value) {
        if (i + 1 >= args.size()) return failure("选项 -port 缺少取值");
        value = args[++i];
      }
      auto n = parseInt(*value);
      if (!n) return failure("选项 -port 的值不是整数：" + maskKeyLikeWords(*value));
      out.options.port = *n;
    } else {
      return failure(unknownOptionText("未定义的选项：", arg));
    }
  }
  return out;
}

}  // namespace velto
