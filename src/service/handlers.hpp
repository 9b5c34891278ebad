#pragma once
// The API endpoints behind the route table.
#include "service/http_records.hpp"

namespace velto {

void handleScan(const HttpRequest& req, HttpResponse& res);
void handleModels(const HttpRequest& req, HttpResponse& res);
void handleApply(const HttpRequest& req, HttpResponse& res);
void handleSync(const HttpRequest& req, HttpResponse& res);
void handleCheck(const HttpRequest& req, HttpResponse& res);
void handleRestore(const HttpRequest& req, HttpResponse& res);
void handleDetach(const HttpRequest& req, HttpResponse& res);
void handleBackupDiff(const HttpRequest& req, HttpResponse& res);
void handleBackups(const HttpRequest& req, HttpResponse& res);
void handleWinMode(const HttpRequest& req, HttpResponse& res);
void handleWinAction(const HttpRequest& req, HttpResponse& res);
void handleClipboard(const HttpRequest& req, HttpResponse& res);
void handleSettings(const HttpRequest& req, HttpResponse& res);

}  // namespace velto
