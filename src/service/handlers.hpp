#pragma once
// The API endpoints behind the route table.
#include <httplib.h>

namespace velto {

void handleScan(const httplib::Request& req, httplib::Response& res);
void handleModels(const httplib::Request& req, httplib::Response& res);
void handleApply(const httplib::Request& req, httplib::Response& res);
void handleCheck(const httplib::Request& req, httplib::Response& res);
void handleRestore(const httplib::Request& req, httplib::Response& res);
void handleBackups(const httplib::Request& req, httplib::Response& res);
void handleWinMode(const httplib::Request& req, httplib::Response& res);
void handleWinAction(const httplib::Request& req, httplib::Response& res);
void handleClipboard(const httplib::Request& req, httplib::Response& res);
void handleSettings(const httplib::Request& req, httplib::Response& res);

}  // namespace velto
