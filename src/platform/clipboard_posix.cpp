#include "platform/clipboard.hpp"

#include <vector>

#include "platform/env.hpp"
#include "platform/path_search.hpp"
#include "platform/process.hpp"

namespace velto {

namespace {

struct ClipboardTool {
  std::vector<std::string> paste;
  std::vector<std::string> copy;
};

Result<ClipboardTool> clipboardTool() {
#ifdef __APPLE__
  return ClipboardTool{{"pbpaste"}, {"pbcopy"}};
#else
  if (!getEnv("WAYLAND_DISPLAY").empty()) return ClipboardTool{{"wl-paste", "--no-newline"}, {"wl-copy"}};
  if (!searchPath({"xclip"}).empty())
    return ClipboardTool{{"xclip", "-selection", "clipboard", "-o"}, {"xclip", "-selection", "clipboard", "-i"}};
  if (!searchPath({"xsel"}).empty())
    return ClipboardTool{{"xsel", "--clipboard", "--output"}, {"xsel", "--clipboard", "--input"}};
  return fail("找不到剪贴板工具（需要 wl-clipboard、xclip 或 xsel）");
#endif
}

}  // namespace

Result<std::string> clipboardGet() {
  auto tool = clipboardTool();
  if (!tool) return wrapError("读取剪贴板失败", tool.error());
  auto text = runProgram(tool->paste);
  if (!text) return wrapError("读取剪贴板失败", text.error());
  return text;
}

Status clipboardSet(const std::string& text) {
  auto tool = clipboardTool();
  if (!tool) return wrapError("写入剪贴板失败", tool.error());
  auto done = runProgram(tool->copy, text);
  if (!done) return wrapError("写入剪贴板失败", done.error());
  return {};
}

}  // namespace velto
