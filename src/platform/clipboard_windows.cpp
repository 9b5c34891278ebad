#include "platform/clipboard.hpp"

#include <cstring>

#include "platform/win32.hpp"

namespace velto {

namespace {

// Holds the clipboard open; another program may hold it for a moment, so opening is retried briefly.
class OpenClipboardScope {
 public:
  OpenClipboardScope() {
    for (int attempt = 0; attempt < 20 && !open_; ++attempt) {
      open_ = ::OpenClipboard(nullptr);
      if (!open_) ::Sleep(10);
    }
  }
  ~OpenClipboardScope() {
    if (open_) ::CloseClipboard();
  }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace

Result<std::string> clipboardGet() {
  OpenClipboardScope clipboard;
  if (!clipboard.open()) return fail("读取剪贴板失败：" + windowsReason(::GetLastError()));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::string();
  const auto* text = static_cast<const wchar_t*>(::GlobalLock(data));
  if (!text) return fail("读取剪贴板失败：" + windowsReason(::GetLastError()));
  std::string out = narrow(text);
  ::GlobalUnlock(data);
  return out;
}

Status clipboardSet(const std::string& text) {
  const std::wstring wide = widen(text);
  OpenClipboardScope clipboard;
  if (!clipboard.open()) return fail("写入剪贴板失败：" + windowsReason(::GetLastError()));
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block) return fail("写入剪贴板失败：" + windowsReason(::GetLastError()));
  std::memcpy(::GlobalLock(block), wide.c_str(), bytes);
  ::GlobalUnlock(block);
  ::EmptyClipboard();
  if (!::SetClipboardData(CF_UNICODETEXT, block)) {
    const DWORD code = ::GetLastError();
    ::GlobalFree(block);
    return fail("写入剪贴板失败：" + windowsReason(code));
  }
  return {};  // the clipboard owns the block now
}

}  // namespace velto
