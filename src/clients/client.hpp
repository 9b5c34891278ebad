#pragma once
// A supported client: its identity and the four operations its own file defines.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalogue/params.hpp"
#include "platform/error.hpp"

namespace velto {

// Absolute path → the file's whole new content.
using FileMap = std::map<std::string, std::string>;

struct Client {
  std::string ID;
  std::string Name;
  std::string Kind;
  std::function<std::vector<std::string>(const std::string& home)> Paths;
  std::function<std::vector<std::string>(const std::string& home)> Detect;
  std::function<bool(const std::string& home)> Managed;
  std::function<Result<FileMap>(const std::string& home, const Params& p)> Build;
};

// A fresh copy of the table, in its fixed order.
std::vector<Client> allClients();

}  // namespace velto
