#pragma once
// The operations behind the local API and the command line. Each takes plain
// values and gives a result record or the kind of failure with its message.
#include <string>
#include <vector>

#include "app/apply_request.hpp"
#include "app/records.hpp"
#include "app/result.hpp"
#include "catalogue/catalog_item.hpp"

namespace velto {

bool isClientID(const std::string& id);

// Every client's row: installed, managed, last backup and write, overrides.
std::vector<scanRow> scanClients();
// Verifies the key by fetching the catalogue. Only trailing "/" are taken off
// the base; nothing else is trimmed. The key is masked in the relay's texts.
AppResult<modelsResult> listModels(const std::string& base, const std::string& key);
// Fetches the catalogue again, checks the requested models against it, then
// writes the items (or, for a dry run, shows what would change).
AppResult<applyResult> applyItems(const applyRequest& request);
// The same after the catalogue was fetched for this request.
AppResult<applyResult> applyItemsWith(const applyRequest& request, const std::vector<catalogItem>& catalog);
// A write of the whole catalogue as the page asks for it: every id in catalogue
// order and each item's price text; no clients yet. The catalogue itself is
// left out: the write is handed it beside the request.
applyRequest wholeCatalogRequest(const std::string& base, const std::string& key,
                                 const std::vector<catalogItem>& catalog, bool dryRun);
// Compares every managed client with the relay as it is now (the dry run of a
// write of the whole catalogue with the model the client uses), and unless
// dryRun writes the stale ones. The same checks as applyItems; with no client
// managed the relay is not asked.
AppResult<syncResult> syncClients(const std::string& base, const std::string& key, bool dryRun);
// The same after the catalogue was fetched for this request.
AppResult<syncResult> syncClientsWith(const std::string& base, const std::string& key, bool dryRun,
                                      const std::vector<catalogItem>& catalog);
// Tries a managed client's own settings against the relay.
AppResult<checkResult> checkClient(const std::string& id);
// mode "before": back to the files before the last write (undo); "original":
// before the tool's first write; anything else: the files as the last write
// left them (redo). With backup, "before" and "after" use that backup instead
// of the last one. Files edited since the tool's copies are kept in a new
// backup first.
AppResult<restoreResult> restoreClient(const std::string& id, const std::string& mode, const std::string& backup = "");
// Takes the relay out of a client's files, keeping every other setting and
// giving back the user's earlier values from the original backup; backed up
// first, and afterwards nothing of the client is managed. With dryRun, only
// the diffs. Fails with NotFound when nothing of the relay is in its files
// and it has no record.
AppResult<detachResult> detachClient(const std::string& id, bool dryRun = false);
// The clients with a record or with the relay in their files, in table order.
std::vector<std::string> managedClients();
// Newest first; none for an id that is not a client's.
std::vector<backupMeta> clientBackups(const std::string& id);
// Each file of one of the client's backups against the file now on disk.
AppResult<std::vector<backupFileDiff>> backupDiffs(const std::string& id, const std::string& backup);
// The remembered relay address and key.
localSettings rememberedSettings();
// Keeps the address (trimmed, without trailing "/") and the trimmed key;
// nothing is kept when the key is empty.
AppResult<settingsSaved> rememberSettings(localSettings settings);
// Forgets the remembered address and key, the keychain entry included; true
// when something was remembered.
AppResult<bool> forgetRemembered();

}  // namespace velto
