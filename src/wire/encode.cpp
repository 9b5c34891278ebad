#include "wire/encode.hpp"

#include "catalogue/catalog_json.hpp"
#include "formats/json.hpp"

namespace velto {
namespace {

// Fails only on a number that is not finite, which no record holds.
std::string line(const OrderedJson& value) {
  auto text = encodeJSON(value, -1);
  return text ? *text + "\n" : std::string();
}

OrderedJson listOrNull(const std::vector<std::string>& items) {
  return items.empty() ? OrderedJson() : OrderedJson(items);
}

OrderedJson overridesJson(const std::vector<foundOverride>& found) {
  if (found.empty()) return nullptr;
  OrderedJson list = OrderedJson::array();
  for (const auto& f : found) {
    OrderedJson o = OrderedJson::object();
    o["line"] = f.Line ? OrderedJson(*f.Line) : OrderedJson(nullptr);
    o["name"] = f.Name;
    o["source"] = f.Source;
    list.push_back(std::move(o));
  }
  return list;
}

// The record as the scan shows it: the fingerprints of the write stay in the
// data directory (a catalogue's runs to a line per model).
OrderedJson appliedJson(appliedState s) {
  s.CatalogFingerprint.clear();
  s.KeySalt.clear();
  s.KeyHash.clear();
  return toJson(s);
}

OrderedJson rowJson(const scanRow& r) {
  OrderedJson row = OrderedJson::object();
  row["id"] = r.ID;
  row["name"] = r.Name;
  row["kind"] = r.Kind;
  row["installed"] = r.Installed;
  row["evidence"] = listOrNull(r.Evidence);
  row["managed"] = r.Managed;
  row["paths"] = listOrNull(r.Paths);
  row["backupAt"] = r.BackupAt;
  row["writtenAt"] = r.WrittenAt;
  if (r.Applied) row["applied"] = appliedJson(*r.Applied);
  row["overrides"] = overridesJson(r.Overrides);
  row["warnings"] = listOrNull(r.Warnings);
  row["notes"] = listOrNull(r.Notes);
  return row;
}

OrderedJson failureJson(const Error& e) {
  OrderedJson j = OrderedJson::object();
  j["error"] = e.message;
  j["ok"] = false;
  return j;
}

OrderedJson writeJson(const Result<clientWrite>& w) {
  if (!w) return failureJson(w.error());
  OrderedJson j = OrderedJson::object();
  j["backup"] = w->Backup;
  if (!w->MadePrivate.empty()) j["madePrivate"] = w->MadePrivate;
  if (!w->Notes.empty()) j["notes"] = w->Notes;
  j["ok"] = true;
  if (!w->Overrides.empty()) j["overrides"] = overridesJson(w->Overrides);
  if (!w->Warning.empty()) j["warning"] = w->Warning;
  if (!w->Warnings.empty()) j["warnings"] = w->Warnings;
  return j;
}

OrderedJson filesJson(const std::vector<previewFile>& list) {
  OrderedJson files = OrderedJson::array();
  for (const auto& f : list) {
    OrderedJson file = OrderedJson::object();
    file["diff"] = f.Diff;
    file["exists"] = f.Exists;
    file["path"] = f.Path;
    if (f.Removed) file["removed"] = true;
    files.push_back(std::move(file));
  }
  return files;
}

OrderedJson previewJson(const Result<std::vector<previewFile>>& p) {
  if (!p) return failureJson(p.error());
  OrderedJson j = OrderedJson::object();
  j["dryRun"] = true;
  j["files"] = filesJson(*p);
  j["ok"] = true;
  return j;
}

// A managed client in the dry run: what a write would change and why.
OrderedJson driftJson(const syncEntry& e) {
  if (!e.Files) return failureJson(e.Files.error());
  OrderedJson j = OrderedJson::object();
  j["files"] = filesJson(*e.Files);
  j["model"] = e.Model;
  j["ok"] = true;
  j["reasons"] = listOrNull(e.Reasons);
  j["stale"] = e.Stale();
  return j;
}

// A managed client in a sync: the write's result when it was stale.
OrderedJson syncedJson(const syncEntry& e) {
  if (!e.Files) return failureJson(e.Files.error());
  if (!e.Stale()) return OrderedJson{{"ok", true}, {"stale", false}};
  OrderedJson j = writeJson(e.Written.value_or(std::unexpected(Error{"无响应"})));
  j["reasons"] = listOrNull(e.Reasons);
  j["stale"] = true;
  return j;
}

// A detach: its backup, or for a dry run its files.
OrderedJson detachJson(const detachResult& d) {
  if (d.DryRun) return previewJson(d.Files);
  OrderedJson j = OrderedJson::object();
  j["backup"] = d.Backup;
  j["ok"] = true;
  if (!d.Warning.empty()) j["warning"] = d.Warning;
  return j;
}

template <class T, class Encode>
OrderedJson byClient(const std::map<std::string, T>& results, Encode encode) {
  OrderedJson reply = OrderedJson::object();
  for (const auto& [id, result] : results) reply[id] = encode(result);
  return reply;
}

}  // namespace

std::string encodeReply(const std::vector<scanRow>& rows) {
  OrderedJson list = OrderedJson::array();
  for (const auto& r : rows) list.push_back(rowJson(r));
  return line(list);
}

std::string encodeReply(const modelsResult& models) { return line(catalogReplyJson(models.Catalog)); }

std::string encodeReply(const applyResult& result) {
  return line(result.DryRun ? byClient(result.Previews, previewJson) : byClient(result.Writes, writeJson));
}

std::string encodeReply(const syncResult& result) {
  return line(result.DryRun ? byClient(result.Clients, driftJson) : byClient(result.Clients, syncedJson));
}

std::string encodeReply(const checkResult& check) {
  OrderedJson j = OrderedJson::object();
  j["id"] = check.ID;
  j["protocol"] = check.Protocol;
  j["base"] = check.Base;
  j["model"] = check.Model;
  j["key"] = check.Key;
  j["status"] = check.Status;
  j["ms"] = check.Ms;
  j["message"] = check.Message;
  j["ok"] = check.OK;
  j["warnings"] = check.Warnings;
  j["notes"] = check.Notes;
  return line(j);
}

std::string encodeReply(const restoreResult& restored) {
  OrderedJson j = OrderedJson::object();
  j["mode"] = restored.Mode;
  j["ok"] = true;
  j["restored"] = restored.Restored;
  if (!restored.Warning.empty()) j["warning"] = restored.Warning;
  if (!restored.SavedAs.empty()) j["savedAs"] = restored.SavedAs;
  return line(j);
}

std::string encodeReply(const std::vector<backupMeta>& backups) {
  if (backups.empty()) return line(nullptr);
  OrderedJson list = OrderedJson::array();
  for (const auto& m : backups) list.push_back(toJson(m));
  return line(list);
}

std::string encodeReply(const std::vector<backupFileDiff>& diffs) {
  if (diffs.empty()) return line(nullptr);
  OrderedJson list = OrderedJson::array();
  for (const auto& d : diffs) {
    OrderedJson j = OrderedJson::object();
    j["path"] = d.Path;
    j["exists"] = d.Exists;
    j["before"] = d.Before;
    j["hasAfter"] = d.HasAfter;
    j["after"] = d.After;
    list.push_back(std::move(j));
  }
  return line(list);
}

std::string encodeReply(const localSettings& settings) {
  OrderedJson j = OrderedJson::object();
  j["base"] = settings.Base;
  j["key"] = settings.Key;
  return line(j);
}

std::string encodeReply(const settingsSaved& saved) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = true;
  j["saved"] = saved.Saved;
  return line(j);
}

std::string encodeReply(const detachResult& detached) { return line(detachJson(detached)); }

std::string encodeReply(const std::map<std::string, AppResult<detachResult>>& detached) {
  return line(byClient(detached, [](const AppResult<detachResult>& d) {
    return d ? detachJson(*d) : failureJson(Error{d.error().message});
  }));
}

}  // namespace velto
