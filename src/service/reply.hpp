#pragma once
// The two reply shapes of the local API: one-line JSON, or a plain-text message.
#include "service/http_records.hpp"

#include <optional>
#include <string>

#include "app/result.hpp"
#include "formats/json.hpp"

namespace velto {

// The status that answers an operation's failure of this kind.
int httpStatusOf(ErrorKind kind);

// One compact line plus "\n"; keeps the status a handler set before, else 200.
void writeJSON(HttpResponse& res, const OrderedJson& value);
// A reply already encoded as one JSON line, with the same rule for its status.
void writeJSONText(HttpResponse& res, std::string text);
void writeError(HttpResponse& res, int status, const std::string& message);
void writeError(HttpResponse& res, const AppError& error);
// 400 with "请求体不是合法 JSON", for a body that does not decode.
void writeBadBody(HttpResponse& res);

// The request body as one JSON value; nullopt when it is not valid JSON.
std::optional<Json> requestJSON(const HttpRequest& req);

}  // namespace velto
