// Settings, clipboard and window endpoints.
#include "formats/text.hpp"
#include "platform/clipboard.hpp"
#include "service/handlers.hpp"
#include "service/limits.hpp"
#include "service/reply.hpp"
#include "service/request_body.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

constexpr const char* kBadBody = "请求体不是合法 JSON";
constexpr const char* kGetPostOnly = "只支持 GET/POST";

// This program always shows the page in a browser, never in a window of its own.
constexpr bool kNativeWindow = false;

void saveSettingsRequest(const HttpRequest& req, HttpResponse& res) {
  localSettings s;
  if (!decodeTextMembers(requestJSON(req), {{"base", &s.Base}, {"key", &s.Key}})) {
    writeError(res, 400, kBadBody);
    return;
  }
  if (refuseLongBaseOrKey(res, s.Base, s.Key)) return;
  s.Base = trimBase(s.Base);
  s.Key = trimSpace(s.Key);
  OrderedJson reply = OrderedJson::object();
  reply["ok"] = true;
  if (s.Key.empty()) {
    reply["saved"] = false;
    writeJSON(res, reply);
    return;
  }
  auto lock = lockWrites();
  if (!lock) {
    writeError(res, 500, lock.error().message);
    return;
  }
  if (auto st = saveSettings(s); !st) {
    writeError(res, 500, st.error().message);
    return;
  }
  reply["saved"] = true;
  writeJSON(res, reply);
}

}  // namespace

void handleSettings(const HttpRequest& req, HttpResponse& res) {
  if (req.method == "GET") {
    auto s = loadSettings();
    OrderedJson reply = OrderedJson::object();
    reply["base"] = s.Base;
    reply["key"] = s.Key;
    writeJSON(res, reply);
  } else if (req.method == "POST") {
    saveSettingsRequest(req, res);
  } else {
    writeError(res, 405, kGetPostOnly);
  }
}

void handleClipboard(const HttpRequest& req, HttpResponse& res) {
  if (req.method == "GET") {
    auto text = clipboardGet();
    if (!text) return writeError(res, 500, text.error().message);
    OrderedJson reply = OrderedJson::object();
    reply["text"] = *text;
    writeJSON(res, reply);
  } else if (req.method == "POST") {
    std::string text;
    if (!decodeTextMembers(requestJSON(req), {{"text", &text}}))
      return writeError(res, 400, kBadBody);
    if (auto st = clipboardSet(text); !st) return writeError(res, 500, st.error().message);
    OrderedJson reply = OrderedJson::object();
    reply["ok"] = true;
    writeJSON(res, reply);
  } else {
    writeError(res, 405, kGetPostOnly);
  }
}

void handleWinMode(const HttpRequest&, HttpResponse& res) {
  OrderedJson reply = OrderedJson::object();
  reply["active"] = false;
  reply["dark"] = false;
  reply["window"] = kNativeWindow;
  writeJSON(res, reply);
}

void handleWinAction(const HttpRequest&, HttpResponse& res) {
  writeError(res, 403, "网页模式没有窗口可操作");
}

}  // namespace velto
