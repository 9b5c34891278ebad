#include "clients/connection.hpp"

#include <toml++/toml.h>

#include "clients/locate.hpp"
#include "formats/text.hpp"
#include "formats/yaml/yaml.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

std::string joined(std::string base, const std::string& path) {
  if (base.ends_with('/')) base.pop_back();
  return base + path;
}

Json tomlAsJson(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    Json out = Json::object();
    for (const auto& [key, value] : *table) out[std::string(key.str())] = tomlAsJson(value);
    return out;
  }
  if (const auto* array = node.as_array()) {
    Json out = Json::array();
    for (const auto& value : *array) out.push_back(tomlAsJson(value));
    return out;
  }
  if (auto text = node.value<std::string>(); text && node.is_string()) return *text;
  if (auto flag = node.value<bool>(); flag && node.is_boolean()) return *flag;
  if (auto number = node.value<int64_t>(); number && node.is_integer()) return *number;
  if (auto number = node.value<double>(); number && node.is_floating_point()) return *number;
  return nullptr;
}

Json yamlAsJson(const YamlNodePtr& node, int depth = 0) {
  if (!node || depth > 64) return nullptr;
  switch (node->kind) {
    case YamlKind::Document:
      return node->content.empty() ? Json() : yamlAsJson(node->content.front(), depth + 1);
    case YamlKind::Alias:
      return yamlAsJson(node->alias, depth + 1);
    case YamlKind::Scalar:
      return node->value;
    case YamlKind::Sequence: {
      Json out = Json::array();
      for (const auto& item : node->content) out.push_back(yamlAsJson(item, depth + 1));
      return out;
    }
    case YamlKind::Mapping: {
      Json out = Json::object();
      for (size_t i = 0; i + 1 < node->content.size(); i += 2)
        if (node->content[i]) out[node->content[i]->value] = yamlAsJson(node->content[i + 1], depth + 1);
      return out;
    }
  }
  return nullptr;
}

std::unexpected<Error> unreadable(const std::string& label, const char* kind) {
  return fail(label + " 读不出来或不是合法的 " + kind);
}

}  // namespace

Result<Json> readConfigJSON(const std::string& path, const std::string& label) {
  auto root = readJSON(path);
  if (!root) return unreadable(label, "JSON");
  return *root;
}

Result<Json> readConfigTOML(const std::string& path, const std::string& label) {
  auto text = readFile(path);
  if (!text) return unreadable(label, "TOML");
  try {
    return tomlAsJson(toml::parse(*text));
  } catch (const std::exception&) {
    return unreadable(label, "TOML");
  }
}

Result<Json> readConfigYAML(const std::string& path, const std::string& label) {
  auto text = readFile(path);
  if (!text) return unreadable(label, "YAML");
  auto doc = parseYAML(*text);
  if (!doc) return unreadable(label, "YAML");
  Json root = yamlAsJson(*doc);
  if (root.is_null()) return unreadable(label, "YAML");
  return root;
}

std::string relayModelOf(std::string_view reference) {
  constexpr std::string_view kPrefix = "velto/";
  return reference.starts_with(kPrefix) ? std::string(reference.substr(kPrefix.size())) : std::string();
}

const Json& member(const Json& object, const std::string& name) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

std::string memberText(const Json& object, const std::string& name) {
  const Json& value = member(object, name);
  return value.is_string() ? value.get<std::string>() : std::string();
}

clientConnection anthropicConnection(const std::string& base, const std::string& key, const std::string& model,
                                     bool apiKeyHeader) {
  return {kAnthropicMessages, base, key, model, joined(base, "/v1/messages"), apiKeyHeader};
}

clientConnection openaiConnection(const std::string& protocol, const std::string& base, const std::string& key,
                                  const std::string& model) {
  const char* path = protocol == kOpenAIResponses ? "/responses" : "/chat/completions";
  return {protocol, base, key, model, joined(base, path), false};
}

std::string protocolOf(std::string_view api) {
  const std::string lower = asciiLower(api);
  if (lower.contains("anthropic") || lower.contains("messages")) return kAnthropicMessages;
  if (lower.contains("responses")) return kOpenAIResponses;
  return kOpenAIChat;
}

clientConnection connectionFor(const std::string& protocol, const std::string& base, const std::string& key,
                               const std::string& model) {
  if (protocol == kAnthropicMessages) return anthropicConnection(base, key, model);
  return openaiConnection(protocol, base, key, model);
}

clientConnection chatEndpointConnection(const std::string& endpoint, const std::string& key, const std::string& model) {
  std::string base = endpoint;
  if (base.ends_with("/chat/completions")) base.resize(base.size() - std::string("/chat/completions").size());
  return {kOpenAIChat, base, key, model, endpoint, false};
}

Result<clientConnection> completeConnection(clientConnection c, const std::string& label) {
  if (c.Base.empty() || c.Endpoint.empty()) return fail(label + " 里没有中转站的地址");
  if (c.Key.empty()) return fail(label + " 里没有中转站的密钥");
  if (c.Model.empty()) return fail(label + " 里没有默认模型");
  return c;
}

std::unexpected<Error> defaultElsewhere(const std::string& label) {
  return fail(label + " 的默认模型没有用中转站");
}

std::string jsonText(const Json& root, const std::string& pointer) {
  auto value = jsonPointer(root, pointer);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace velto
