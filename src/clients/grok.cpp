// Grok Build: one config.toml in the Grok home, line-edited. The relay is the
// default in [models] plus one self-contained model."velto/<id>" table per model.
#include "clients/grok.hpp"

#include <algorithm>

#include "clients/kimi.hpp"
#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/text.hpp"
#include "formats/toml_edit.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

// Prefix of the relay's table names; both removal and detection match on it.
constexpr std::string_view kModelTablePrefix = "model.\"velto/";

std::string configPath(const std::string& home) { return joinPath(grokHome(home), "config.toml"); }

std::string modelTable(const std::string& model) { return "model." + tomlQuote("velto/" + model); }

std::vector<std::string> grokPaths(const std::string& home) { return {configPath(home)}; }

std::vector<std::string> grokDetect(const std::string& home) {
  return concatPaths({exists({grokHome(home)}), lookPath({"grok"}), bundleEvidence("grok")});
}

bool grokManaged(const std::string& home) {
  auto text = readFile(configPath(home));
  // A plain text search: "velto/ anywhere in the file, comments included, counts as managed.
  return text && text->find("\"velto/") != std::string::npos;
}

// [models] default names a self-contained model."velto/<id>" table.
Result<clientConnection> grokConnection(const std::string& home) {
  const std::string label = "Grok Build config.toml";
  auto root = readConfigTOML(configPath(home), label);
  if (!root) return std::unexpected(root.error());
  const std::string reference = jsonText(*root, "models/default");
  // The default must name a relay model; its table is then looked up under model by the whole
  // reference, such as velto/x.
  if (relayModelOf(reference).empty()) return defaultElsewhere(label);
  const Json& model = member(member(*root, "model"), reference);
  return completeConnection(connectionFor(protocolOf(memberText(model, "api_backend")), memberText(model, "base_url"),
                                          memberText(model, "api_key"), memberText(model, "model")),
                            label);
}

}  // namespace

std::string grokHome(const std::string& home) {
  std::string dir = envPath("GROK_HOME");
  return dir.empty() ? joinPath(home, ".grok") : dir;
}

Result<FileMap> buildGrok(const std::string& home, const Params& p) {
  const std::string path = configPath(home);
  const std::string old = readText(path);
  AgentModels agents = agentModels(p);

  TomlEdit edit(old);
  edit.setSection("models", {{"default", tomlQuote("velto/" + agents.primary)}});
  // Every relay table goes before the current models are written, so tables of models no longer
  // chosen do not linger.
  edit.removeSections([](std::string_view name) { return name.starts_with(kModelTablePrefix); });
  const std::string base = tomlQuote(p.openaiBase()), key = tomlQuote(p.Key), backend = tomlQuote("chat_completions");
  for (const auto& model : agents.models) {
    const std::string name = tomlQuote(model);
    edit.setSection(modelTable(model), {{"model", name},
                                        {"base_url", base},
                                        {"name", name},
                                        {"api_key", key},
                                        {"api_backend", backend},
                                        {"context_window", std::to_string(kimiContext(model, p))}});
  }
  auto guarded = tomlGuard(path, old, edit.takeText(), edit.written);
  // An error from tomlGuard stops the build with no file returned.
  if (!guarded) return std::unexpected(guarded.error());
  return filesOf(NewFile{path, std::move(*guarded)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

std::optional<TomlKV> keyOf(const std::string& line) {
  const std::string t = trimSpace(line);
  // Comment lines never count as keys.
  return t.starts_with('#') ? std::nullopt : splitKV(t);
}

bool isRelayDefault(const std::string& line) {
  auto kv = keyOf(line);
  // Only a double-quoted value counts; a single-quoted velto default does not match.
  return kv && kv->key == "default" && kv->value.starts_with("\"velto/");
}

bool hasKey(const std::vector<std::string>& lines, const std::string& key) {
  return std::ranges::any_of(lines, [&](const std::string& line) {
    auto kv = keyOf(line);
    return kv && kv->key == key;
  });
}

// The write made [models] hold only the relay's default. While it still does,
// the original section comes back whole (or goes, when there was none); lines
// the user added since stay, with the original's default and the keys the
// write dropped given back beside them.
std::string restoreModelsSection(const std::string& text, const std::string* original) {
  auto body = tomlSectionBody(text, "models");
  if (!body) return text;
  auto old = original ? tomlSectionBody(*original, "models") : std::nullopt;
  // onlyOurs needs at least one relay default and otherwise only blank lines; a section with any
  // other line takes the merge path below.
  const bool onlyOurs = std::ranges::any_of(*body, isRelayDefault) &&
                        std::ranges::all_of(*body, [](const std::string& line) {
                          return trimSpace(line).empty() || isRelayDefault(line);
                        });
  if (onlyOurs && !old) return tomlRemoveSections(text, [](std::string_view name) { return name == "models"; });
  if (onlyOurs) return tomlWithSectionBody(text, "models", *old);
  // Relay defaults go, then the original's key lines whose keys are missing are inserted in order
  // before the trailing blank lines, its comment lines skipped: body [default = "velto/a", foo =
  // 1, blank] with original [default = "m", bar = 2] becomes [foo = 1, default = "m", bar = 2,
  // blank].
  std::erase_if(*body, isRelayDefault);
  size_t end = body->size();
  while (end > 0 && trimSpace((*body)[end - 1]).empty()) --end;
  for (const std::string& line : old.value_or(std::vector<std::string>{}))
    if (auto kv = keyOf(line); kv && !hasKey(*body, kv->key))
      body->insert(body->begin() + static_cast<std::ptrdiff_t>(end++), line);
  return tomlWithSectionBody(text, "models", *body);
}

// The relay's model tables, or its default in [models].
bool holdsRelay(const std::string& text) {
  const auto body = tomlSectionBody(text, "models");
  // Removing the relay tables and comparing with the text tells whether any such table exists.
  return (body && std::ranges::any_of(*body, isRelayDefault)) ||
         tomlRemoveSections(text, [](std::string_view name) { return name.starts_with(kModelTablePrefix); }) != text;
}

std::string stripGrok(const std::string& text, const std::string* original) {
  // Text without the relay comes back unchanged.
  if (!holdsRelay(text)) return text;
  // [models] is restored first, then every relay table is removed.
  return tomlRemoveSections(restoreModelsSection(text, original),
                            [](std::string_view name) { return name.starts_with(kModelTablePrefix); });
}

Result<DetachPlan> detachGrok(const std::string& home, const FileMap& original) {
  // A single step over config.toml, with stripGrok as its text transform.
  return runDetach({detachTOMLFile(configPath(home), original, "Grok Build config.toml", stripGrok)});
}

}  // namespace

Client grokClient() {
  Client c{"grok", "Grok Build", "CLI", grokPaths, grokDetect, grokManaged, buildGrok};
  c.Detach = detachGrok;
  c.Connection = grokConnection;
  c.Overrides = {{"GROK_HOME", true}};
  return c;
}

}  // namespace velto
