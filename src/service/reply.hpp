#pragma once
// The two reply shapes of the local API: one-line JSON, or a plain-text message.
#include <httplib.h>

#include <string>

#include "app/reply.hpp"
#include "formats/json.hpp"

namespace velto {

// One compact line plus "\n"; keeps the status a handler set before, else 200.
void writeJSON(httplib::Response& res, const OrderedJson& value);
void writeError(httplib::Response& res, int status, const std::string& message);
// An operation's reply as it stands: its status, body and content type.
void sendReply(httplib::Response& res, const AppReply& reply);

// The request body as one JSON value; nullopt when it is not valid JSON.
std::optional<Json> requestJSON(const httplib::Request& req);

}  // namespace velto
