#pragma once
// What every HTTP engine does alike with a request's head and body, whatever
// system call delivered them.
#include "service/http_records.hpp"

#include <string>

namespace velto {

bool knownMethod(const std::string& method);

// Keeps the target as sent and fills the decoded path and the query's parameters.
void setTarget(HttpRequest& req, const std::string& target);

// The Content-Length the head declares; 0 without one.
unsigned long long declaredLength(const HttpRequest& req);

// A form-encoded body adds its pairs to the parameters.
void addFormParams(HttpRequest& req);

}  // namespace velto
