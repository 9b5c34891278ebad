#pragma once
// The operations behind the local API and the command line. Each takes plain
// values and gives the reply the local API sends for them.
#include <string>
#include <vector>

#include "app/apply_request.hpp"
#include "app/reply.hpp"
#include "catalogue/catalog_item.hpp"

namespace velto {

bool isClientID(const std::string& id);

// Every client's row: installed, managed, last backup and write, overrides.
AppReply scanReply();
// Verifies the key by fetching the catalogue; base and key as given.
AppReply modelsReply(const std::string& base, const std::string& key);
// Fetches the catalogue again, checks the requested models against it, then
// writes the items (or, for a dry run, shows what would change).
AppReply applyReply(const applyRequest& request);
// The same after the catalogue was fetched for this request.
AppReply applyReplyWith(const applyRequest& request, const std::vector<catalogItem>& catalog);
// Tries a managed client's own settings against the relay.
AppReply checkReply(const std::string& id);
// mode "before": back to the files before the last write (undo); anything
// else: the files as the last write left them (redo).
AppReply restoreReply(const std::string& id, const std::string& mode);
AppReply backupsReply(const std::string& id);

}  // namespace velto
