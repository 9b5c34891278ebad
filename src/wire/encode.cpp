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
  if (r.Applied) row["applied"] = toJson(*r.Applied);
  row["overrides"] = overridesJson(r.Overrides);
  row["warnings"] = listOrNull(r.Warnings);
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
  j["ok"] = true;
  if (!w->Warning.empty()) j["warning"] = w->Warning;
  return j;
}

OrderedJson previewJson(const Result<std::vector<previewFile>>& p) {
  if (!p) return failureJson(p.error());
  OrderedJson files = OrderedJson::array();
  for (const auto& f : *p) {
    OrderedJson file = OrderedJson::object();
    file["diff"] = f.Diff;
    file["exists"] = f.Exists;
    file["path"] = f.Path;
    files.push_back(std::move(file));
  }
  OrderedJson j = OrderedJson::object();
  j["dryRun"] = true;
  j["files"] = std::move(files);
  j["ok"] = true;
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

}  // namespace velto
