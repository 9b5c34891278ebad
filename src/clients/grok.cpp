// Grok Build: one config.toml in the Grok home, line-edited. The relay is the
// default in [models] plus one self-contained model."velto/<id>" table per model.
#include "clients/grok.hpp"

#include "clients/kimi.hpp"
#include "clients/locate.hpp"
#include "clients/registry.hpp"
#include "formats/toml_edit.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

constexpr std::string_view kModelTablePrefix = "model.\"velto/";

std::string configPath(const std::string& home) { return joinPath(grokHome(home), "config.toml"); }

std::string modelTable(const std::string& model) { return "model." + tomlQuote("velto/" + model); }

std::vector<std::string> grokPaths(const std::string& home) { return {configPath(home)}; }

std::vector<std::string> grokDetect(const std::string& home) {
  return concatPaths({exists({grokHome(home)}), lookPath({"grok"}), bundleEvidence("grok")});
}

bool grokManaged(const std::string& home) {
  auto text = readFile(configPath(home));
  return text && text->find("\"velto/") != std::string::npos;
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
  edit.removeSections([](std::string_view name) { return name.starts_with(kModelTablePrefix); });
  for (const auto& model : agents.models) {
    edit.setSection(modelTable(model), {{"model", tomlQuote(model)},
                                        {"base_url", tomlQuote(p.openaiBase())},
                                        {"name", tomlQuote(model)},
                                        {"api_key", tomlQuote(p.Key)},
                                        {"api_backend", tomlQuote("chat_completions")},
                                        {"context_window", std::to_string(kimiContext(model, p))}});
  }
  auto guarded = tomlGuard(path, old, edit.text(), edit.written);
  if (!guarded) return std::unexpected(guarded.error());
  return FileMap{{path, *guarded}};
}

Client grokClient() { return Client{"grok", "Grok Build", "CLI", grokPaths, grokDetect, grokManaged, buildGrok}; }

}  // namespace velto
