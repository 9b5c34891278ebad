#include "clients/opencode_layers.hpp"

#include <algorithm>

#include "clients/connection.hpp"
#include "clients/locate.hpp"
#include "clients/opencode.hpp"
#include "formats/text.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

void mergeOver(Json& base, const Json& over) {
  if (!base.is_object() || !over.is_object()) {
    base = over;
    return;
  }
  for (const auto& [key, value] : over.items()) {
    if (base.contains(key) && base[key].is_object() && value.is_object()) mergeOver(base[key], value);
    else base[key] = value;
  }
}

Json fileLayer(const std::string& path) { return readJSON(path).value_or(Json::object()); }

Json folderLayer(const std::string& dir) {
  Json layer = Json::object();
  for (const char* name : {"opencode.json", "opencode.jsonc"}) mergeOver(layer, fileLayer(joinPath(dir, name)));
  return layer;
}

Json textLayer(const std::string& text) {
  auto layer = parseJSONObject(text, "OPENCODE_CONFIG_CONTENT");
  return layer ? *layer : Json::object();
}

Json layerOf(const std::string& name, const std::string& value) {
  if (name == "OPENCODE_CONFIG_CONTENT") return textLayer(value);
  const std::string path = trimSpace(value);
  return name == "OPENCODE_CONFIG_DIR" ? folderLayer(path) : fileLayer(path);
}

Json globalMerged(const std::string& home) {
  Json merged = Json::object();
  for (const auto& file : opencodeGlobalFiles(home)) mergeOver(merged, fileLayer(file));
  return merged;
}

bool listHas(const Json& list, const std::string& item) {
  return list.is_array() && std::ranges::find(list, Json(item)) != list.end();
}

// What the merged configuration says of the relay, field by field (the key
// compared, never shown).
std::vector<std::pair<const char*, Json>> relayFields(const Json& merged) {
  const Json& velto = member(member(merged, "provider"), "velto");
  const Json& enabled = member(merged, "enabled_providers");
  const bool off = listHas(member(merged, "disabled_providers"), "velto") ||
                   (enabled.is_array() && !enabled.empty() && !listHas(enabled, "velto"));
  return {{"默认模型", member(merged, "model")},
          {"中转站的接入方式", member(velto, "npm")},
          {"中转站的地址", member(member(velto, "options"), "baseURL")},
          {"中转站的密钥", member(member(velto, "options"), "apiKey")},
          {"启用的服务商", off}};
}

}  // namespace

std::vector<std::string> opencodeGlobalFiles(const std::string& home) {
  const std::string dir = joinPath(xdgConfig(home), "opencode");
  return {joinPath(dir, "config.json"), joinPath(dir, "opencode.json"), joinPath(dir, "opencode.jsonc")};
}

Json opencodeMerged(const std::string& home) {
  Json merged = globalMerged(home);
  for (const char* name : {"OPENCODE_CONFIG", "OPENCODE_CONFIG_DIR", "OPENCODE_CONFIG_CONTENT"})
    if (std::string value = clientVariable(name); !trimSpace(value).empty()) mergeOver(merged, layerOf(name, value));
  return merged;
}

std::vector<std::string> opencodeReadPaths(const std::string& home) {
  const auto global = opencodeGlobalFiles(home);
  const bool jsonc = !fileExists(global[1]) && fileExists(global[2]);
  std::vector<std::string> paths = {jsonc ? global[2] : global[1], jsonc ? global[1] : global[2], global[0]};
  if (std::string file = envPath("OPENCODE_CONFIG"); !file.empty()) paths.push_back(file);
  if (std::string dir = envPath("OPENCODE_CONFIG_DIR"); !dir.empty())
    for (const char* name : {"opencode.json", "opencode.jsonc"}) paths.push_back(joinPath(dir, name));
  return paths;
}

remark judgeOpenCodeLayer(const std::string& name, const std::string& home, const std::string& value) {
  std::string written;
  {
    ScopedClientEnvironment own(processEnvironment());
    written = opencodeConfigPath(home);
  }
  if (name == "OPENCODE_CONFIG" && trimSpace(value) == written) return {"这里已按它写入 OpenCode 的配置", false};
  const Json before = globalMerged(home);
  Json after = before;
  mergeOver(after, layerOf(name, value));
  std::string changed;
  const auto was = relayFields(before), now = relayFields(after);
  for (size_t i = 0; i < was.size(); ++i)
    if (was[i].second != now[i].second) changed += std::string(changed.empty() ? "" : "、") + was[i].first;
  if (changed.empty()) return {"OpenCode 会把它合并进配置，它没有改动中转站的模型、地址或密钥", false};
  return {"OpenCode 会把它合并进配置，它改了" + changed + "；测试按合并后的设置发送"};
}

}  // namespace velto
