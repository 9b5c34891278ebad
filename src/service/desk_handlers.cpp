// Settings, clipboard and window endpoints.
#include "app/operations.hpp"
#include "platform/clipboard.hpp"
#include "service/handlers.hpp"
#include "service/limits.hpp"
#include "service/reply.hpp"
#include "service/send_result.hpp"
#include "service/request_body.hpp"

namespace velto {

namespace {

constexpr const char* kGetPostOnly = "只支持 GET/POST";

// This program always shows the page in a browser, never in a window of its own.
constexpr bool kNativeWindow = false;

void saveSettingsRequest(const HttpRequest& req, HttpResponse& res) {
  localSettings s;
  if (!decodeTextMembers(requestJSON(req), {{"base", &s.Base}, {"key", &s.Key}})) return writeBadBody(res);
  if (refuseLongBaseOrKey(res, s.Base, s.Key)) return;
  sendResult(res, rememberSettings(std::move(s)));
}

}  // namespace

void handleSettings(const HttpRequest& req, HttpResponse& res) {
  if (req.method == "GET") {
    writeJSONText(res, encodeReply(rememberedSettings()));
  } else if (req.method == "POST") {
    saveSettingsRequest(req, res);
  } else {
    writeError(res, 405, kGetPostOnly);
  }
}

void handleClipboard(const HttpRequest& req, HttpResponse& res) {
  if (req.method == "GET") {
    auto text = clipboardGet();
    if (!text) return writeError(res, {ErrorKind::LocalFailure, text.error().message});
    OrderedJson reply = OrderedJson::object();
    reply["text"] = *text;
    writeJSON(res, reply);
  } else if (req.method == "POST") {
    std::string text;
    if (!decodeTextMembers(requestJSON(req), {{"text", &text}})) return writeBadBody(res);
    if (auto st = clipboardSet(text); !st) return writeError(res, {ErrorKind::LocalFailure, st.error().message});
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
  writeError(res, {ErrorKind::Refused, "网页模式没有窗口可操作"});
}

}  // namespace velto
