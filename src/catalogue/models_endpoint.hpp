#pragma once
// What /api/models answers, apart from the HTTP plumbing.
#include <string>

#include <nlohmann/json.hpp>

#include "catalogue/fetch.hpp"

namespace velto {

struct ModelsAnswer {
  int status = 200;              // 200, 400 or 502
  std::string message;           // the plain-text error when status is not 200
  nlohmann::ordered_json reply;  // {"catalog":[...],"models":[...]} when status is 200
};

// base and key are the raw query parameters: trailing "/" are removed from
// base, nothing else is trimmed.
ModelsAnswer answerModels(std::string base, const std::string& key, const FetchOptions& options = {});

}  // namespace velto
