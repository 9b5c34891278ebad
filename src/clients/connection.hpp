#pragma once
// Building a client's read-back connection from the values found in its files.
#include <string>

#include "clients/client.hpp"
#include "formats/json.hpp"

namespace velto {

inline constexpr const char* kAnthropicMessages = "anthropic-messages";
inline constexpr const char* kOpenAIResponses = "openai-responses";
inline constexpr const char* kOpenAIChat = "openai-chat";

// base + "/v1/messages", the way the Anthropic SDKs extend a base address.
clientConnection anthropicConnection(const std::string& base, const std::string& key, const std::string& model,
                                     bool apiKeyHeader = false);
// base + "/chat/completions" or base + "/responses", as the OpenAI SDKs do.
clientConnection openaiConnection(const std::string& protocol, const std::string& base, const std::string& key,
                                  const std::string& model);
// The protocol a client's own wire-protocol setting names: anything with
// "anthropic" or "messages" → anthropic-messages, "responses" → openai-responses,
// everything else (chat completions) → openai-chat.
std::string protocolOf(std::string_view api);
// anthropicConnection or openaiConnection, by protocol.
clientConnection connectionFor(const std::string& protocol, const std::string& base, const std::string& key,
                               const std::string& model);

// A client that names the full request address itself; Base is that address
// without its "/chat/completions".
clientConnection chatEndpointConnection(const std::string& endpoint, const std::string& key, const std::string& model);

// The connection when base, key and model are all there, else
// "<label> 里没有中转站的地址" (or 密钥, 默认模型).
Result<clientConnection> completeConnection(clientConnection c, const std::string& label);

// "<label> 的默认模型没有用中转站" — the client's own choice points elsewhere.
std::unexpected<Error> defaultElsewhere(const std::string& label);

// A client file read into a JSON tree for looking values up: JSON with
// comments (an object), TOML (tables as objects) or YAML (every scalar a text).
// A missing, unreadable or invalid file fails with "<label> 读不出来或不是合法的 …".
Result<Json> readConfigJSON(const std::string& path, const std::string& label);
Result<Json> readConfigTOML(const std::string& path, const std::string& label);
Result<Json> readConfigYAML(const std::string& path, const std::string& label);

// The model of a "velto/<model>" reference, or "" when the reference names another provider.
std::string relayModelOf(std::string_view reference);

// The text at a JSON pointer, or "" when it is missing or not a text.
std::string jsonText(const Json& root, const std::string& pointer);
// The member of an object (names may hold "/"), or null.
const Json& member(const Json& object, const std::string& name);
std::string memberText(const Json& object, const std::string& name);

}  // namespace velto
