#pragma once
#include <string>

#include "platform/error.hpp"

namespace velto {

Result<std::string> clipboardGet();  // "读取剪贴板失败：…" on failure
Status clipboardSet(const std::string& text);  // "写入剪贴板失败：…" on failure

}  // namespace velto
