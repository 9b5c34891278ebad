// Kimi Code: one config.toml in the Kimi home, line-edited. The relay is the
// provider table providers.velto plus one models."velto/<id>" table per model.
#include "clients/kimi.hpp"

#include "clients/connection.hpp"
#include "clients/detach_helpers.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/toml_edit.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr std::string_view kModelTablePrefix = "models.\"velto/";

std::string configPath(const std::string& home) { return joinPath(kimiHome(home), "config.toml"); }

std::string modelTable(const std::string& model) { return "models." + tomlQuote("velto/" + model); }

std::vector<std::string> kimiPaths(const std::string& home) { return {configPath(home)}; }

std::vector<std::string> kimiDetect(const std::string& home) {
  return concatPaths({exists({kimiHome(home)}), lookPath({"kimi"}), bundleEvidence("kimi")});
}

bool kimiManaged(const std::string& home) {
  auto text = readFile(configPath(home));
  return text && tomlHasSection(*text, "providers.velto");
}

// default_model names a models table, which names its provider table.
Result<clientConnection> kimiConnection(const std::string& home) {
  const std::string label = "Kimi Code config.toml";
  auto root = readConfigTOML(configPath(home), label);
  if (!root) return std::unexpected(root.error());
  const Json& model = member(member(*root, "models"), memberText(*root, "default_model"));
  if (memberText(model, "provider") != "velto") return defaultElsewhere(label);
  const Json& provider = member(member(*root, "providers"), "velto");
  return completeConnection(connectionFor(protocolOf(memberText(provider, "type")), memberText(provider, "base_url"),
                                          memberText(provider, "api_key"), memberText(model, "model")),
                            label);
}

}  // namespace

std::string kimiHome(const std::string& home) {
  std::string dir = envPath("KIMI_CODE_HOME");
  return dir.empty() ? joinPath(home, ".kimi-code") : dir;
}

int64_t kimiContext(const std::string& model, const Params& p) {
  const catalogItem* item = p.itemOf(model);
  if (item && item->ContextLength && *item->ContextLength > 0) return *item->ContextLength;
  return 200000;
}

Result<FileMap> buildKimi(const std::string& home, const Params& p) {
  const std::string path = configPath(home);
  const std::string old = readText(path);
  AgentModels agents = agentModels(p);

  TomlEdit edit(old);
  edit.setTop("default_model", tomlQuote("velto/" + agents.primary));
  edit.setSection("providers.velto", {{"type", tomlQuote("openai")},
                                      {"base_url", tomlQuote(p.openaiBase())},
                                      {"api_key", tomlQuote(p.Key)}});
  edit.removeSections([](std::string_view name) { return name.starts_with(kModelTablePrefix); });
  const std::string provider = tomlQuote("velto");
  for (const auto& model : agents.models) {
    const std::string name = tomlQuote(model);
    edit.setSection(modelTable(model), {{"provider", provider},
                                        {"model", name},
                                        {"display_name", name},
                                        {"max_context_size", std::to_string(kimiContext(model, p))},
                                        {"capabilities", "[\"tool_use\"]"}});
  }
  auto guarded = tomlGuard(path, old, edit.takeText(), edit.written);
  if (!guarded) return std::unexpected(guarded.error());
  return filesOf(NewFile{path, std::move(*guarded)});
}

// ---- Detach -------------------------------------------------------------------

namespace {

std::string stripKimi(const std::string& text, const std::string* original) {
  std::string out = tomlRestoreTop(text, original, "default_model",
                                   [](std::string_view v) { return v.starts_with("\"velto/"); });
  return tomlRemoveSections(out, [](std::string_view name) {
    return name == "providers.velto" || name.starts_with(kModelTablePrefix);
  });
}

Result<DetachPlan> detachKimi(const std::string& home, const FileMap& original) {
  return runDetach({detachTOMLFile(configPath(home), original, "Kimi Code config.toml", stripKimi)});
}

}  // namespace

Client kimiClient() {
  Client c{"kimi", "Kimi Code", "CLI + 桌面端", kimiPaths, kimiDetect, kimiManaged, buildKimi};
  c.Detach = detachKimi;
  c.Connection = kimiConnection;
  c.Overrides = {{"KIMI_CODE_HOME", true}};
  return c;
}

}  // namespace velto
