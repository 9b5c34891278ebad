#pragma once
// The two reply shapes of the local API: one-line JSON, or a plain-text message.
#include "service/http_records.hpp"

#include <string>

#include "app/reply.hpp"
#include "formats/json.hpp"

namespace velto {

// One compact line plus "\n"; keeps the status a handler set before, else 200.
void writeJSON(HttpResponse& res, const OrderedJson& value);
void writeError(HttpResponse& res, int status, const std::string& message);
// An operation's reply as it stands: its status, body and content type.
void sendReply(HttpResponse& res, const AppReply& reply);

// The request body as one JSON value; nullopt when it is not valid JSON.
std::optional<Json> requestJSON(const HttpRequest& req);

}  // namespace velto
