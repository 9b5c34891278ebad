#pragma once
// WorkBuddy: one models.json of self-contained model records in the WorkBuddy home.
// Its record-list reading is shared with CodeBuddy, whose models.json has the same shape.
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/params.hpp"
#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

// WORKBUDDY_CONFIG_DIR, CODEBUDDY_CONFIG_DIR, home/WORKBUDDY_DATA_FOLDER_NAME,
// else home/.workbuddy (home/.workbuddy-ai when only that one exists).
std::string workbuddyHome(const std::string& home);

// The object records of a models file: the root list itself, or the root
// object's "models" list; elements that are not objects are left out. They
// point into root; the second form lets a writer move them out.
std::vector<const Json*> workbuddyModels(const Json& root);
std::vector<Json*> workbuddyModels(Json& root);

// Strict JSON (no comments) of any root kind, numbers as doubles and invalid
// UTF-8 replaced; a failure is "<label> 不是合法 JSON：<reason>".
Result<Json> decodePlainJSON(std::string_view text, const std::string& label);

Result<FileMap> buildWorkBuddy(const std::string& home, const Params& p);
void fillWorkBuddyModel(Json& record, const std::string& model, const Params& p);
void fillWorkBuddyCapabilities(Json& record, const std::string& model, const Params& p);

}  // namespace velto
